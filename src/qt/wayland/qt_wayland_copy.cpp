#include "qt_wayland_copy.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "qt/decode/qt_picture.h"

namespace plix::qt {

namespace {

// Runs what it is given for each of its events.
class Hops : public QObject {
public:
    explicit Hops(std::function<void()> then) : then_(std::move(then)) {}
    static QEvent::Type type() {
        static const auto t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    bool event(QEvent* e) override {
        if (e->type() != type()) return QObject::event(e);
        then_();
        return true;
    }

private:
    std::function<void()> then_;
};

}  // namespace

std::unique_ptr<WaylandScreenCopy> WaylandScreenCopy::open(MemoryBudget* budget) {
    if (!qApp || QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display || wl_display_get_error(display) != 0) return nullptr;
    return std::make_unique<WaylandScreenCopy>(display, budget);
}

WaylandScreenCopy::WaylandScreenCopy(wl_display* display, MemoryBudget* budget)
    : display_(display), budget_(budget) {
    static const wl_registry_listener listener = {&WaylandScreenCopy::global, &WaylandScreenCopy::globalGone};
    // The registry on a queue of our own, made through a wrapper of the
    // display, so that no event for us lands on Qt's queue in between.
    queue_ = wl_display_create_queue(display_);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    registry_ = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry_, &listener, this);
    wl_display_flush(display_);
    // Qt reads the connection; what it reads for this queue is dispatched
    // here, on the window's thread, never waited for.
    ticker_.setInterval(20);
    ticker_.callOnTimeout([this] {
        take();
        settle();
        keepTicking();
    });
    ticker_.start();
    hops_ = std::make_unique<Hops>([this] { afterQtsPaint(); });
}

WaylandScreenCopy::~WaylandScreenCopy() {
    for (Buffer* b : buffers_) {
        wl_buffer_destroy(b->buffer);
        delete b;
    }
    buffers_.clear();
    held_.clear();
    dropLayers();
    for (auto& [name, pool] : pools_) wl_shm_pool_destroy(pool);
    for (Staging& s : staging_) freeStaging(s);
    hops_.reset();  // its events on their way go with it
    if (shm_) wl_shm_destroy(shm_);
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (compositor_) wl_compositor_destroy(compositor_);
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
}

void WaylandScreenCopy::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
    auto* self = static_cast<WaylandScreenCopy*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !self->compositor_ && version >= 3)
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4)));
    else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !self->subcompositor_)
        self->subcompositor_ =
            static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_)
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void WaylandScreenCopy::globalGone(void*, wl_registry*, std::uint32_t) {}

imaging::PixelPool::Forgotten WaylandScreenCopy::forgotten() {
    return [forgetting = forgetting_](std::uint32_t name) {
        std::lock_guard<std::mutex> lock(forgetting->mutex);
        forgetting->names.push_back(name);
    };
}

void WaylandScreenCopy::take() {
    wl_display_dispatch_queue_pending(display_, queue_);
    forgetPools();
}

void WaylandScreenCopy::forgetPools() {
    std::vector<std::uint32_t> names;
    {
        std::unique_lock<std::mutex> lock(forgetting_->mutex, std::try_to_lock);
        if (!lock) return;  // the reclaimer is adding one: next time
        names.swap(forgetting_->names);
    }
    for (const std::uint32_t name : names)
        if (const auto it = pools_.find(name); it != pools_.end()) {
            // The compositor keeps the file mapped while a buffer on it lives.
            wl_shm_pool_destroy(it->second);
            pools_.erase(it);
        }
    if (!names.empty()) wl_display_flush(display_);
}

void WaylandScreenCopy::settle() {
    for (auto it = held_.begin(); it != held_.end();)
        it = (*it)->outstanding == 0 ? held_.erase(it) : std::next(it);
}

void WaylandScreenCopy::keepTicking() {
    // The picture on show keeps its buffers until the next put or withdraw,
    // which start the ticker again: no need to look before.
    const bool waiting = !held_.empty() && !(held_.size() == 1 && held_.front() == current_);
    if (ready() && !waiting) ticker_.stop();
    else if (!ticker_.isActive()) ticker_.start();
}

void WaylandScreenCopy::released(void* data, wl_buffer* buffer) {
    auto* b = static_cast<Buffer*>(data);
    wl_buffer_destroy(buffer);
    if (--b->put->outstanding == 0) b->put->picture.reset();
    if (b->put->staging) --b->put->staging->users;
    b->owner->buffers_.erase(b);
    delete b;
}

int WaylandScreenCopy::ratio(const QWidget& window) const {
    const QScreen* screen = window.screen();
    const double r = screen ? screen->devicePixelRatio() : 0.0;
    return r >= 1.0 && r <= 16.0 && r == std::floor(r) ? int(r) : 0;
}

wl_surface* WaylandScreenCopy::surfaceOf(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return window && native && window->handle()
               ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window))
               : nullptr;
}

bool WaylandScreenCopy::onto(QWindow* window) {
    wl_surface* surface = surfaceOf(window);
    if (!surface) return false;
    if (surface != parent_ || window != window_) {
        // Another window, or Qt made the window's surface again: the layers
        // over the old one go with it.
        dropLayers();
        parent_ = surface;
        window_ = window;
    }
    return true;
}

void WaylandScreenCopy::dropLayers() {
    for (Layer& l : layers_) {
        wl_subsurface_destroy(l.subsurface);
        wl_surface_destroy(l.surface);
    }
    layers_.clear();
    current_.reset();
    parent_ = nullptr;
    parentPending_ = false;
}

void WaylandScreenCopy::commitParent() {
    parentPending_ = false;
    // Only the surface Qt still has: a surface it destroyed is never touched.
    if (parent_ && surfaceOf(window_) == parent_) {
        wl_surface_commit(parent_);
        wl_display_flush(display_);
    }
}

void WaylandScreenCopy::changed(bool painting) {
    if (painting) {
        parentPending_ = true;
        // Qt paints on an update request it posts at low priority, once in
        // this turn of the event loop: one posted after it, at the same
        // priority, comes once that paint and its commit are done. This hop
        // may be ahead of the request (posted later in this turn); the one it
        // posts in turn is not.
        hopsLeft_ = 2;
        if (!hopOnWay_) postHop();
    } else {
        commitParent();
    }
    wl_display_flush(display_);
    keepTicking();
}

void WaylandScreenCopy::postHop() {
    hopOnWay_ = true;
    QCoreApplication::postEvent(hops_.get(), new QEvent(Hops::type()), Qt::LowEventPriority);
}

void WaylandScreenCopy::afterQtsPaint() {
    hopOnWay_ = false;
    if (!parentPending_) return;  // Qt painted the picture, and its commit carried the put
    if (--hopsLeft_ > 0) return postHop();
    // Qt's paint has run, of other widgets only or of none: what was put
    // shows now (a commit after Qt's own adds nothing to it).
    commitParent();
}

void WaylandScreenCopy::freeStaging(Staging& s) {
    if (s.data && budget_) budget_->remove(MemoryBudget::kScreenStaging, s.size);
    if (s.pool) wl_shm_pool_destroy(s.pool);
    if (s.data) ::munmap(s.data, s.size);
    if (s.file >= 0) ::close(s.file);
    s = Staging{};
}

WaylandScreenCopy::Staging* WaylandScreenCopy::staging(std::size_t bytes) {
    Staging* free = nullptr;
    for (Staging& s : staging_)
        if (s.users == 0 && (!free || (s.size >= bytes && free->size < bytes))) free = &s;
    if (!free) return nullptr;  // all still read by the compositor: painted meanwhile
    if (free->size >= bytes) return free;
    freeStaging(*free);
    const std::size_t size = (bytes + 65535) / 65536 * 65536;
    if (size > std::size_t(INT32_MAX)) return nullptr;
    const int file = ::memfd_create("plix screen", MFD_CLOEXEC);
    if (file < 0) return nullptr;
    void* data = ::ftruncate(file, off_t(size)) == 0
                     ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                     : MAP_FAILED;
    if (data == MAP_FAILED) {
        ::close(file);
        return nullptr;
    }
    *free = Staging{file, data, size, wl_shm_create_pool(shm_, file, std::int32_t(size)), 0};
    if (budget_) budget_->add(MemoryBudget::kScreenStaging, size);
    return free;
}

bool WaylandScreenCopy::put(QWidget& window, const PicturePtr& picture, QPoint corner, const QRegion& region,
                            bool painting) {
    take();
    settle();
    if (!ready() || region.isEmpty() || std::size_t(region.rectCount()) > kMostParts) return false;
    const auto* shown = picture ? dynamic_cast<const QtPicture*>(&picture->pixelsOf()) : nullptr;
    if (!shown) return false;
    const QImage& img = shown->image();
    if (img.isNull() || img.format() != QImage::Format_RGB32 || img.bytesPerLine() % 4 != 0) return false;
    const int scale = ratio(window);
    QWindow* handle = window.windowHandle();
    if (scale < 1 || !handle || !onto(handle)) return false;

    std::vector<ShmRect> rects;
    for (const QRect& r : region) rects.push_back({r.x(), r.y(), r.width(), r.height()});
    imaging::PixelBlock* block = shown->memory();
    const auto* base = block ? static_cast<const uchar*>(block->data()) : nullptr;
    const bool shared = block && block->file() >= 0 && img.constBits() >= base;
    ShmPicture at;
    QPoint from = corner;
    std::optional<std::vector<ShmPart>> parts;
    Staging* copy = nullptr;
    if (shared) {
        at = {std::int64_t(block->size()), std::int64_t(img.constBits() - base), std::int64_t(img.bytesPerLine()),
              img.width(), img.height()};
        parts = shmParts(at, corner.x(), corner.y(), rects, scale);
    } else {
        // The part on show, copied into a file of ours.
        const QRect bounds = region.boundingRect() & QRect(corner, img.size());
        if (bounds.isEmpty()) return false;
        at = {0, 0, std::int64_t(bounds.width()) * 4, bounds.width(), bounds.height()};
        copy = staging(std::size_t(at.stride) * std::size_t(bounds.height()));
        if (!copy) return false;
        at.fileSize = std::int64_t(copy->size);
        from = bounds.topLeft();
        parts = shmParts(at, from.x(), from.y(), rects, scale);
        if (parts) {
            const QPoint in = bounds.topLeft() - corner;
            for (int y = 0; y < bounds.height(); ++y)
                std::memcpy(static_cast<uchar*>(copy->data) + std::size_t(y) * std::size_t(at.stride),
                            img.constScanLine(in.y() + y) + std::size_t(in.x()) * 4, std::size_t(at.stride));
        }
    }
    if (!parts || parts->empty() || parts->size() > kMostParts) return false;

    wl_shm_pool* pool = nullptr;
    if (copy) {
        pool = copy->pool;
    } else if (const std::uint32_t name = block->sharedName(); name != 0) {
        const auto it = pools_.find(name);
        if (it == pools_.end()) return false;  // known by another display
        pool = it->second;
    } else {
        if (block->size() > std::size_t(INT32_MAX)) return false;
        pool = wl_shm_create_pool(shm_, block->file(), std::int32_t(block->size()));
        const std::uint32_t fresh = ++lastName_ == 0 ? ++lastName_ : lastName_;
        pools_[fresh] = pool;
        block->setSharedName(fresh);
    }

    // A layer for each part, kept for the next puts.
    while (layers_.size() < parts->size()) {
        Layer l;
        l.surface = wl_compositor_create_surface(compositor_);
        wl_region* none = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(l.surface, none);  // clicks go through to the window
        wl_region_destroy(none);
        l.subsurface = wl_subcompositor_get_subsurface(subcompositor_, l.surface, parent_);
        wl_subsurface_set_sync(l.subsurface);
        layers_.push_back(l);
    }
    const QMargins frame = handle->frameMargins();
    auto held = std::make_shared<Put>();
    held->picture = copy ? nullptr : picture;
    held->staging = copy;
    static const wl_buffer_listener kReleased = {&WaylandScreenCopy::released};
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        Layer& l = layers_[i];
        if (i >= parts->size()) {
            if (!l.shown) continue;
            wl_surface_attach(l.surface, nullptr, 0, 0);
            wl_surface_commit(l.surface);
            l.shown = false;
            continue;
        }
        const ShmPart& p = (*parts)[i];
        auto* b = new Buffer{this, wl_shm_pool_create_buffer(pool, p.offset, p.width, p.height, p.stride,
                                                             WL_SHM_FORMAT_XRGB8888),
                             held};
        wl_buffer_add_listener(b->buffer, &kReleased, b);
        buffers_.insert(b);
        ++held->outstanding;
        if (copy) ++copy->users;
        wl_subsurface_set_position(l.subsurface, frame.left() + p.x, frame.top() + p.y);
        wl_surface_attach(l.surface, b->buffer, 0, 0);
        wl_surface_set_buffer_scale(l.surface, scale);
        // The whole buffer, exactly: a compositor may keep the last one's
        // pixels and take only the damage from the new one.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(l.surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
            wl_surface_damage_buffer(l.surface, 0, 0, p.width, p.height);
        else
            wl_surface_damage(l.surface, 0, 0, p.width / scale, p.height / scale);
        wl_surface_commit(l.surface);
        l.shown = true;
    }
    current_ = held;
    held_.push_back(std::move(held));
    changed(painting);
    return true;
}

void WaylandScreenCopy::withdraw(QWidget& window) {
    take();
    if (!window_ || window.windowHandle() != window_) return;
    bool any = false;
    for (Layer& l : layers_) {
        if (!l.shown) continue;
        wl_surface_attach(l.surface, nullptr, 0, 0);
        wl_surface_commit(l.surface);
        l.shown = false;
        any = true;
    }
    current_.reset();
    if (any) changed(true);  // the window paints what they showed
}

}  // namespace plix::qt
