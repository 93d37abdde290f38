#include "qt_wayland_clipboard.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/worker_pool.h"
#include "qt/services/qt_pipe_transfer.h"

namespace plix::qt {

wl_display* WaylandConnection::display() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

std::uint32_t WaylandConnection::inputSerial() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<std::uint32_t>(reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")))
                  : 0;
}

namespace {

constexpr char kPngType[] = "image/png";
using Clock = PipeTransfer::Clock;

struct Offered {
    std::uint64_t id = 0;
    QByteArray png;
    std::uint32_t serial = 0;
};

}  // namespace

struct WaylandClipboard::Server {
    wl_display* display = nullptr;  // Qt's
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr;  // the display, its new objects on our queue
    wl_registry* registry = nullptr;
    wl_callback* globalsKnown = nullptr;
    wl_data_device_manager* manager = nullptr;
    wl_seat* seat = nullptr;  // ours, the compositor's first seat: Qt's default one
    wl_data_device* device = nullptr;
    int wake[2] = {-1, -1};
    Lost lost;
    Refused refused;
    std::atomic<bool> seated{false};  // the data device is bound

    // Shared with the threads that offer copies, under the mutex.
    std::mutex mutex;
    std::optional<Offered> pending;
    bool closed = false;

    // The worker's own.
    bool known = false;      // the globals are known
    bool broken = false;     // the connection failed
    wl_data_source* source = nullptr;  // our copy on the clipboard
    std::uint64_t id = 0;    // and its id
    QByteArray png;
    std::vector<PipeTransfer> transfers;

    ~Server();
    bool connect(wl_display* qtDisplay);
    void run();
    void takePending();
    void globalsDone();
    void dropSource();
    void send(wl_data_source* from, const char* type, int fd);
    void cancelled(wl_data_source* which);
    void writeTransfers(const pollfd* fds, std::size_t count);

    static const wl_registry_listener registryListener;
    static const wl_callback_listener globalsListener;
    static const wl_data_device_listener deviceListener;
    static const wl_data_source_listener sourceListener;
};

const wl_registry_listener WaylandClipboard::Server::registryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto* s = static_cast<Server*>(data);
        if (!s->manager && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
            s->manager = static_cast<wl_data_device_manager*>(
                wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min<std::uint32_t>(version, 3)));
        } else if (!s->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            // Only to name the seat to the data device manager: no listener, its events are let go.
            s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const wl_callback_listener WaylandClipboard::Server::globalsListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
        auto* s = static_cast<Server*>(data);
        wl_callback_destroy(callback);
        s->globalsKnown = nullptr;
        s->globalsDone();
    },
};

// The offers of other programs' copies (and of drags over our window) are
// not read here: each is let go as soon as it is named.
const wl_data_device_listener WaylandClipboard::Server::deviceListener = {
    [](void*, wl_data_device*, wl_data_offer*) {},
    [](void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
        if (offer) wl_data_offer_destroy(offer);
    },
    [](void*, wl_data_device*) {},
    [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_data_device*) {},
    [](void*, wl_data_device*, wl_data_offer* offer) {
        if (offer) wl_data_offer_destroy(offer);
    },
};

const wl_data_source_listener WaylandClipboard::Server::sourceListener = {
    [](void*, wl_data_source*, const char*) {},
    [](void* data, wl_data_source* source, const char* type, std::int32_t fd) {
        static_cast<Server*>(data)->send(source, type, fd);
    },
    [](void* data, wl_data_source* source) { static_cast<Server*>(data)->cancelled(source); },
    [](void*, wl_data_source*) {},
    [](void*, wl_data_source*) {},
    [](void*, wl_data_source*, std::uint32_t) {},
};

WaylandClipboard::Server::~Server() {
    transfers.clear();  // their pipes closed
    if (source) wl_data_source_destroy(source);
    if (device) {
        if (wl_data_device_get_version(device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION) wl_data_device_release(device);
        else wl_data_device_destroy(device);
    }
    if (manager) wl_data_device_manager_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (globalsKnown) wl_callback_destroy(globalsKnown);
    if (registry) wl_registry_destroy(registry);
    if (wrapper) wl_proxy_wrapper_destroy(wrapper);
    if (queue) wl_event_queue_destroy(queue);
    if (display) wl_display_flush(display);
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
}

// Only requests, none waited for: the globals come later, on our queue.
bool WaylandClipboard::Server::connect(wl_display* qtDisplay) {
    display = qtDisplay;
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    queue = wl_display_create_queue(display);
    if (!queue) return false;
    wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!wrapper) return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    registry = wl_display_get_registry(wrapper);
    globalsKnown = wl_display_sync(wrapper);
    if (!registry || !globalsKnown) return false;
    wl_registry_add_listener(registry, &registryListener, this);
    wl_callback_add_listener(globalsKnown, &globalsListener, this);
    wl_display_flush(display);  // a full socket leaves the rest to the worker's flush
    return true;
}

void WaylandClipboard::Server::globalsDone() {
    known = true;
    if (manager && seat) {
        device = wl_data_device_manager_get_data_device(manager, seat);
        wl_data_device_add_listener(device, &deviceListener, this);
        seated.store(true, std::memory_order_release);
    }
    takePending();
}

void WaylandClipboard::Server::run() {
    // The worker's loop, in libwayland's way for a queue of one's own beside
    // another thread's: prepare to read, wait on the connection, read (the
    // events of every queue, ours among them), dispatch ours alone. Qt's own
    // reader waits for ours to read, and ours for its, only while the
    // connection has something to read.
    bool flushAgain = false;
    for (;;) {
        while (wl_display_prepare_read_queue(display, queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, queue) < 0) return;
        }
        flushAgain = wl_display_flush(display) < 0 && errno == EAGAIN;
        const auto now = Clock::now();
        int timeout = -1;  // the next transfer due, and at least once a second while there is one
        if (!transfers.empty()) {
            Clock::time_point soonest = transfers.front().due();
            for (const PipeTransfer& t : transfers) soonest = std::min(soonest, t.due());
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
        }
        std::vector<pollfd> fds;
        fds.reserve(2 + transfers.size());
        fds.push_back({wl_display_get_fd(display), static_cast<short>(POLLIN | (flushAgain ? POLLOUT : 0)), 0});
        fds.push_back({wake[0], POLLIN, 0});
        for (const PipeTransfer& t : transfers) fds.push_back({t.fd(), POLLOUT, 0});
        int ready;
        do {
            ready = ::poll(fds.data(), fds.size(), timeout);
        } while (ready < 0 && errno == EINTR);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display) < 0) return;
        } else {
            wl_display_cancel_read(display);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
        if (wl_display_dispatch_queue_pending(display, queue) < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed) return;
        }
        if (fds[1].revents & POLLIN) {
            char drained[64];
            while (::read(wake[0], drained, sizeof drained) > 0) {
            }
            takePending();
        }
        writeTransfers(fds.data() + 2, fds.size() - 2);
    }
}

void WaylandClipboard::Server::takePending() {
    if (!known) return;  // until the globals are known
    std::optional<Offered> offered;
    {
        std::lock_guard<std::mutex> lock(mutex);
        offered.swap(pending);
    }
    if (!offered) return;
    if (!device) {
        if (refused) refused(offered->id, std::move(offered->png));
        return;
    }
    wl_data_source* older = source;
    source = wl_data_device_manager_create_data_source(manager);
    wl_data_source_add_listener(source, &sourceListener, this);
    wl_data_source_offer(source, kPngType);
    wl_data_device_set_selection(device, source, offered->serial);
    id = offered->id;
    png = std::move(offered->png);
    // Ours no longer: a paste of it under way still goes on.
    if (older) wl_data_source_destroy(older);
}

void WaylandClipboard::Server::send(wl_data_source* from, const char* type, int fd) {
    if (from != source || std::strcmp(type, kPngType) != 0 || png.isEmpty()) {
        ::close(fd);
        return;
    }
    const auto now = Clock::now();
    PipeTransfer t(fd, png, now);
    if (t.write(now) == PipeTransfer::State::Writing) transfers.push_back(std::move(t));
}

void WaylandClipboard::Server::cancelled(wl_data_source* which) {
    wl_data_source_destroy(which);
    if (which != source) return;
    source = nullptr;
    png = QByteArray();
    if (lost) lost(id);
}

void WaylandClipboard::Server::writeTransfers(const pollfd* fds, std::size_t count) {
    const auto now = Clock::now();
    std::vector<PipeTransfer> going;
    going.reserve(transfers.size());
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        PipeTransfer& t = transfers[i];
        const bool room = i < count && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP));
        if ((room || now >= t.due()) && t.write(now) != PipeTransfer::State::Writing) continue;
        going.push_back(std::move(t));
    }
    transfers = std::move(going);
}

std::unique_ptr<WaylandClipboard> WaylandClipboard::open(Lost lost, Refused refused) {
    wl_display* display = WaylandConnection::display();
    if (!display) return nullptr;
    auto server = std::make_shared<Server>();
    server->lost = std::move(lost);
    server->refused = std::move(refused);
    if (!server->connect(display)) return nullptr;
    return std::unique_ptr<WaylandClipboard>(new WaylandClipboard(std::move(server)));
}

WaylandClipboard::WaylandClipboard(std::shared_ptr<Server> server)
    : server_(std::move(server)), worker_(WorkerPool::serial()) {
    worker_.push([s = server_] {
        // A paster gone mid-copy raises SIGPIPE on the writing thread: held back here.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        s->run();
    });
}

WaylandClipboard::~WaylandClipboard() {
    {
        std::lock_guard<std::mutex> lock(server_->mutex);
        server_->closed = true;
    }
    wakeServer();
    // The loop never waits on anything but the connection and its wake-up:
    // it ends at once, and its objects go with the server, before Qt's.
    worker_.close(WorkerPool::Queued::Dropped, WorkerPool::kForever);
}

void WaylandClipboard::wakeServer() {
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(server_->wake[1], &one, 1);
}

void WaylandClipboard::offer(std::uint64_t id, QByteArray png, std::uint32_t serial) {
    {
        std::lock_guard<std::mutex> lock(server_->mutex);
        server_->pending = Offered{id, std::move(png), serial};
    }
    wakeServer();
}

std::uint32_t WaylandClipboard::inputSerial() const {
    return server_->seated.load(std::memory_order_acquire) ? WaylandConnection::inputSerial() : 0;
}

}  // namespace plix::qt
