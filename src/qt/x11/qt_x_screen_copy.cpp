#include "qt_x_screen_copy.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>

#include "qt/decode/qt_picture.h"
#include "qt/widgets/qt_widgets.h"

namespace plix::qt {

namespace {

// MIT-SHM 1.2 maps memory files the client sends.
bool mapsFiles(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return false;
    xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool files = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    std::free(v);
    return files;
}

// Depth 24 at 32 bits a pixel on a true-colour visual of the masks
// Format_RGB32 has, least significant byte first: its pixels as they are.
bool showsRgb32(const xcb_setup_t* setup, const xcb_screen_t& screen) {
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen.root_depth != 24) return false;
    bool bits32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) bits32 = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!bits32) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen.root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                       v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    return false;
}

// The server takes a memory file indeed (a server may refuse them, a remote
// one cannot map them): one page is attached and let go again.
bool attachesFiles(xcb_connection_t* c) {
    const int file = ::memfd_create("plix probe", MFD_CLOEXEC);
    if (file < 0) return false;
    if (::ftruncate(file, 4096) != 0) {
        ::close(file);
        return false;
    }
    const xcb_shm_seg_t name = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, name, file, 1));
    const bool attached = error == nullptr;
    std::free(error);
    if (attached) xcb_shm_detach(c, name);
    return attached;
}

}  // namespace

std::unique_ptr<XScreenCopy> XScreenCopy::open() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c) || !mapsFiles(c)) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // One screen: the windows are on its root.
    if (screens.rem != 1 || !showsRgb32(setup, *screens.data) || !attachesFiles(c)) return nullptr;
    return std::make_unique<XScreenCopy>(c, screens.data->root);
}

XScreenCopy::XScreenCopy(xcb_connection_t* connection, std::uint32_t root) : c_(connection) {
    gc_ = xcb_generate_id(c_);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    settler_.setInterval(20);
    settler_.callOnTimeout([this] {
        detachForgotten();
        settle();
        detachLeaving();
        if (held_.empty() && leaving_.empty()) settler_.stop();
    });
    std::lock_guard<std::mutex> lock(forgetting_->mutex);
    forgetting_->wake = &settler_;
}

XScreenCopy::~XScreenCopy() {
    {
        std::lock_guard<std::mutex> lock(forgetting_->mutex);
        forgetting_->wake = nullptr;
    }
    for (Shown& s : shown_) detach(s);
    for (Shown& s : leaving_) detach(s);
    for (const Held& h : held_) {
        xcb_discard_reply(c_, h.sequence);
        if (h.attach != 0) xcb_discard_reply(c_, h.attach);
    }
    detachForgotten();
    xcb_free_gc(c_, gc_);
    xcb_flush(c_);
}

imaging::PixelPool::Forgotten XScreenCopy::forgotten() {
    // From any thread: the window's thread detaches them on its next turn.
    return [forgetting = forgetting_](std::uint32_t name) {
        std::lock_guard<std::mutex> lock(forgetting->mutex);
        forgetting->names.push_back(name);
        if (QTimer* wake = forgetting->wake)
            QMetaObject::invokeMethod(wake, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    };
}

void XScreenCopy::detach(Shown& shown) {
    const PicturePtr picture = shown.picture.lock();
    const auto* qp = picture ? dynamic_cast<const QtPicture*>(&picture->pixelsOf()) : nullptr;
    imaging::PixelBlock* block = qp ? qp->memory() : nullptr;
    // Taken from the block here, or by the pool as it came back there.
    if (block && block->sharedName() == shown.name && block->takeSharedName() == shown.name) {
        xcb_shm_detach(c_, shown.name);
    }
    shown.name = 0;
    shown.picture.reset();
}

void XScreenCopy::shownNoMore(QWidget& window) {
    for (Shown& s : shown_)
        if (s.window == &window && s.name != 0) {
            leaving_.push_back(s);
            s.name = 0;
        }
    std::erase_if(shown_, [](const Shown& s) { return s.name == 0 || !s.window; });
    if (!settler_.isActive()) settler_.start();
}


void XScreenCopy::detachForgotten() {
    std::vector<std::uint32_t> names;
    {
        std::unique_lock<std::mutex> lock(forgetting_->mutex, std::try_to_lock);
        if (!lock) return;  // the reclaimer is adding one: next time
        names.swap(forgetting_->names);
    }
    for (const std::uint32_t name : names) xcb_shm_detach(c_, name);
    if (!names.empty()) xcb_flush(c_);
}

void XScreenCopy::settle() {
    while (!held_.empty()) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(c_, held_.front().sequence, &reply, &error)) break;
        std::free(reply);
        std::free(error);
        // Answered after the attach: whether it failed is known by now.
        const unsigned int attach = held_.front().attach;
        xcb_generic_error_t* refused = nullptr;
        if (attach != 0 && xcb_poll_for_reply(c_, attach, &reply, &refused) && refused) {
            std::free(refused);
            lose();
            return;
        }
        held_.pop_front();
    }
    if (held_.empty() && leaving_.empty()) settler_.stop();
}

// The puts are done, those of the pictures that took their place too: the
// blocks off the screen go from the server, on the settler's turn rather
// than in a step's.
void XScreenCopy::detachLeaving() {
    if (!held_.empty() || leaving_.empty()) return;
    for (Shown& s : leaving_) detach(s);
    leaving_.clear();
    xcb_flush(c_);
}

void XScreenCopy::lose() {
    lost_ = true;
    for (const Held& h : held_) {
        if (h.window) h.window->update();
        xcb_discard_reply(c_, h.sequence);
        if (h.attach != 0) xcb_discard_reply(c_, h.attach);
    }
    held_.clear();
    settler_.stop();
}

int XScreenCopy::ratio(const QWidget& window) const { return bufferRatio(window) == 1.0 ? 1 : 0; }

bool XScreenCopy::put(QWidget& window, const PicturePtr& picture, QPoint corner, const QRegion& region, bool) {
    detachForgotten();
    settle();
    if (lost_) return false;
    const auto* shown = picture ? dynamic_cast<const QtPicture*>(&picture->pixelsOf()) : nullptr;
    imaging::PixelBlock* block = shown ? shown->memory() : nullptr;
    if (!block || block->file() < 0) return false;
    const QImage& img = shown->image();
    const auto* base = static_cast<const uchar*>(block->data());
    if (img.isNull() || img.format() != QImage::Format_RGB32 || img.bytesPerLine() % 4 != 0 || img.constBits() < base)
        return false;
    const std::size_t offset = std::size_t(img.constBits() - base);
    const int rowPixels = int(img.bytesPerLine() / 4);
    if (offset + std::size_t(img.bytesPerLine()) * std::size_t(img.height()) > block->size() || offset > UINT32_MAX ||
        rowPixels > 0xFFFF || img.height() > 0xFFFF)
        return false;
    const QWindow* handle = window.windowHandle();
    if (!handle || handle->format().hasAlpha()) return false;  // a window of depth 32
    std::uint32_t name = block->sharedName();
    unsigned int attach = 0;
    if (name == 0) {
        const int file = ::dup(block->file());  // the request closes the one it sends
        if (file < 0) return false;
        name = xcb_generate_id(c_);
        attach = xcb_shm_attach_fd_checked(c_, name, file, 1).sequence;
        block->setSharedName(name);
    }
    // The block of the picture the window showed before goes from the
    // server, after the puts already sent (the server keeps their order).
    auto it = std::find_if(shown_.begin(), shown_.end(), [&window](const Shown& s) { return s.window == &window; });
    if (it == shown_.end()) it = shown_.insert(shown_.end(), Shown{&window, {}, 0});
    std::erase_if(leaving_, [name](const Shown& s) { return s.name == name; });  // on show again
    if (it->name != name) {
        if (it->name != 0) leaving_.push_back(*it);
        it->name = name;
    }
    it->picture = picture;
    const auto id = xcb_window_t(window.winId());
    const QRect image(corner, img.size());
    for (const QRect& part : region) {
        const QRect r = part & image;
        if (r.isEmpty()) continue;
        xcb_shm_put_image(c_, id, gc_, std::uint16_t(rowPixels), std::uint16_t(img.height()),
                          std::uint16_t(r.x() - corner.x()), std::uint16_t(r.y() - corner.y()), std::uint16_t(r.width()),
                          std::uint16_t(r.height()), std::int16_t(r.x()), std::int16_t(r.y()), 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, name, std::uint32_t(offset));
    }
    held_.push_back({picture, xcb_get_input_focus(c_).sequence, attach, &window});
    xcb_flush(c_);
    if (!settler_.isActive()) settler_.start();
    return true;
}

}  // namespace plix::qt
