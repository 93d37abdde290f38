#pragma once
// The Wayland clipboard served away from the window's thread: on Qt's own
// connection to the compositor (reached through Qt's native interface) but on
// an event queue of our own, read and dispatched by a worker, which offers
// the copy itself and writes it into the pipe of each program that pastes it
// (Qt's clipboard writes the whole copy into the pipe from the window's
// thread, waiting on a program that reads slowly or not at all).
//
// Besides what WaylandConnection reaches, nothing of Qt's is touched: the
// globals are bound on our queue, through a registry of our own, and Qt's
// queue is never dispatched.
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/worker_pool.h"

struct wl_display;

namespace plix::qt {

// Qt's connection to the compositor, where Qt runs on Wayland: its display,
// and the serial of the newest input event Qt had (a key press or button).
class WaylandConnection {
public:
    // Null on another platform.
    static wl_display* display();
    // On the window's thread, and only where the compositor offers a seat
    // (Qt's answer takes its first seat for granted).
    static std::uint32_t inputSerial();
};

class WaylandClipboard {
public:
    // Told, on the clipboard's worker, that another program's copy has taken
    // the place of the one offered with that id.
    using Lost = std::function<void(std::uint64_t id)>;
    // Told, on the clipboard's worker, that the compositor lacks a clipboard
    // for us (no data device manager or no seat): the copy offered is handed
    // back, to be put on the clipboard another way. Every later offer is.
    using Refused = std::function<void(std::uint64_t id, QByteArray png)>;

    // Null where Qt does not run on Wayland.
    static std::unique_ptr<WaylandClipboard> open(Lost lost, Refused refused);
    // Ends the worker; the pastes under way are dropped (their pipes closed).
    ~WaylandClipboard();
    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    // Makes the PNG the clipboard's content, offered as image/png, taken in
    // the name of the input event with that serial (the key that asked for
    // it); from any thread, returning at once.
    void offer(std::uint64_t id, QByteArray png, std::uint32_t serial);
    // On the window's thread: the serial of the newest input event, to offer
    // a copy with (0 until the compositor's seat is known).
    std::uint32_t inputSerial() const;

    struct Server;

private:
    explicit WaylandClipboard(std::shared_ptr<Server> server);
    void wakeServer();
    std::shared_ptr<Server> server_;
    WorkerPool worker_;  // one thread, the server's loop
};

}  // namespace plix::qt
