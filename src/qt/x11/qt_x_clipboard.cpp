/*
 * Offers one picture at a time as image/png on the X clipboard, from a thread and an X connection
 * of its own, so pastes are answered however busy the window's thread is. An offer is left in a
 * slot under the mutex and a byte in a pipe wakes the thread, which first gets a server time by
 * touching a property of its window, then takes the selection with that time. While it owns the
 * selection it answers requests, a large picture going in pieces as the requestor deletes each
 * one. The callback is told the offer's id when ownership is lost or not gained. The thread must
 * be joined before the connection and pipe are closed.
 */
#include "qt_x_clipboard.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace plix::qt {

namespace {

using Clock = std::chrono::steady_clock;
// A program that stops taking the pieces of a copy is given up on after this.
constexpr auto kTransferGivenUpAfter = std::chrono::seconds(10);

// Waits for the server's answer. The 0 has the server create a name it does not know yet, so
// XCB_ATOM_NONE comes back only when the request failed.
xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
}

// A copy on its way to a program, piece by piece (ICCCM's INCR): the next
// piece goes each time the program has taken the one before (deleted the
// property).
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    // Shares the data of the offer it began with, so a newer offer or the loss of the clipboard
    // leaves a running transfer whole.
    QByteArray bytes;
    qsizetype sent = 0;
    // When the last piece, or the start, was sent; dropStale measures from here.
    Clock::time_point last;
};

}  // namespace

struct XClipboard::Server {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, incr = 0, png = 0, marker = 0;
    int wake[2] = {-1, -1};
    // Called on the clipboard thread and without the mutex held, so it may call offer without a
    // deadlock. It is set before the thread starts and not changed after.
    Lost lost;

    // Shared with the threads that offer copies, under the mutex.
    std::mutex mutex;
    // Holds one offer at most: a newer one replaces an offer the thread has not taken yet.
    std::optional<std::pair<std::uint64_t, QByteArray>> pending;
    bool closed = false;

    // The clipboard thread's own.
    QByteArray bytes;        // the copy offered
    std::uint64_t id = 0;    // and its id
    bool owning = false;     // the clipboard is ours
    // The time the selection was last claimed with, handed out for the TIMESTAMP target.
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    std::vector<Transfer> transfers;
    std::jthread thread;

    // Also cleans up after a connect that failed halfway, hence the tests. A running thread uses
    // all three, so it must have been joined by now.
    ~Server() {
        if (wake[0] >= 0) ::close(wake[0]);
        if (wake[1] >= 0) ::close(wake[1]);
        if (c) xcb_disconnect(c);
    }

    bool connect();
    void run();
    void handle(const xcb_generic_event_t* e);
    void takePending();
    void own(xcb_timestamp_t time);
    void answer(const xcb_selection_request_event_t& request);
    bool put(const xcb_selection_request_event_t& request, xcb_atom_t property);
    void nextPiece(xcb_window_t requestor, xcb_atom_t property);
    void dropStale();
};

bool XClipboard::Server::connect() {
    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen the display name selects; the iterator runs out if there is no such
    // screen.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem <= 0) return false;
    window = xcb_generate_id(c);
    // Property changes of this window are what tell takePending's request its server time.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    clipboard = atomOf(c, "CLIPBOARD");
    targets = atomOf(c, "TARGETS");
    timestamp = atomOf(c, "TIMESTAMP");
    incr = atomOf(c, "INCR");
    png = atomOf(c, "image/png");
    marker = atomOf(c, "_PLIX_CLIPBOARD_TIME");
    if (!clipboard || !targets || !timestamp || !incr || !png || !marker) return false;
    // Non-blocking at both ends: run reads until the pipe is empty, and a writer never stalls on a
    // full pipe, which already holds a wake-up.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    xcb_flush(c);
    return !xcb_connection_has_error(c);
}

void XClipboard::Server::run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake[0], POLLIN, 0}};
    for (;;) {
        // Waiting for a reply, as own does, can move events from the socket into xcb's queue,
        // where poll would not see them. The queue is therefore emptied before each sleep.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            handle(e);
            std::free(e);
        }
        // Sends what the handlers and takePending queued; otherwise it would sit in the buffer
        // while the thread sleeps.
        xcb_flush(c);
        if (xcb_connection_has_error(c)) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed) return;
        }
        // With transfers running, poll wakes at least once a second to come back here; with none
        // it sleeps until an event or a wake-up.
        dropStale();
        ::poll(fds, 2, transfers.empty() ? -1 : 1000);
        if (fds[1].revents & POLLIN) {
            char drained[64];
            while (::read(wake[0], drained, sizeof drained) > 0) {
            }
            takePending();
        }
    }
}

// A copy offered: the clipboard is taken at the time the server gives (the
// change of a property of our own window tells it), as the conventions ask.
void XClipboard::Server::takePending() {
    std::optional<std::pair<std::uint64_t, QByteArray>> offered;
    {
        std::lock_guard<std::mutex> lock(mutex);
        offered.swap(pending);
    }
    if (!offered) return;
    id = offered->first;
    bytes = std::move(offered->second);
    // Appending nothing leaves the property as it is but still brings a PropertyNotify with the
    // server's time; handle passes that to own.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, marker, XCB_ATOM_STRING, 8, 0, nullptr);
}

void XClipboard::Server::own(xcb_timestamp_t time) {
    xcb_set_selection_owner(c, window, clipboard, time);
    // The server ignores a claim older than the current owner's, without an error, so only asking
    // who owns the selection tells whether it worked.
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    owning = r && r->owner == window;
    std::free(r);
    since = time;
    if (!owning && lost) lost(id);
}

void XClipboard::Server::handle(const xcb_generic_event_t* e) {
    // The top bit only marks events sent by another client. Errors have type 0 and fall to the
    // default, so a requestor whose window has gone does no harm here.
    switch (e->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<const xcb_selection_request_event_t*>(e));
        break;
    case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
        if (clear->selection != clipboard || !owning) break;
        owning = false;  // another program's copy now; what is on its way still goes
        bytes = QByteArray();
        if (lost) lost(id);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        // The marker is tested first: it is our own claim, not a requestor taking a piece.
        if (p->window == window && p->atom == marker) own(p->time);
        else if (p->state == XCB_PROPERTY_DELETE) nextPiece(p->window, p->atom);
        break;
    }
    default:
        break;
    }
}

void XClipboard::Server::answer(const xcb_selection_request_event_t& request) {
    // A requestor of old names no property: the target is the property then.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    xcb_selection_notify_event_t told{};
    told.response_type = XCB_SELECTION_NOTIFY;
    told.time = request.time;
    told.requestor = request.requestor;
    told.selection = request.selection;
    told.target = request.target;
    // The property is written before the notification is sent, since the requestor reads it on
    // being told. XCB_ATOM_NONE as the property tells it the request was refused.
    const bool given = owning && request.selection == clipboard && put(request, property);
    told.property = given ? property : xcb_atom_t{XCB_ATOM_NONE};
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&told));
}

// Writes what the request asks for into the requestor's property; false for
// a target not offered.
bool XClipboard::Server::put(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    const xcb_window_t to = request.requestor;
    if (request.target == targets) {
        const xcb_atom_t offered[] = {targets, timestamp, png};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, property, XCB_ATOM_ATOM, 32, 3, offered);
        return true;
    }
    if (request.target == timestamp) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    if (request.target != png) return false;
    if (bytes.size() <= kChunkBytes) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, property, png, 8, static_cast<std::uint32_t>(bytes.size()),
                            bytes.constData());
        return true;
    }
    // In pieces: the requestor deletes the property to ask for each next one.
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // Must precede the INCR property: its deletion is what asks for the first piece, and would go
    // unnoticed if not yet selected for.
    xcb_change_window_attributes(c, to, XCB_CW_EVENT_MASK, events);
    // Announces the total size, capped to what 32 bits hold; the pieces themselves do not depend
    // on it.
    const std::uint32_t size = static_cast<std::uint32_t>(std::min<qsizetype>(bytes.size(), UINT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, property, incr, 32, 1, &size);
    // nextPiece finds a transfer by window and property, so a repeated request must replace the
    // earlier one and start from the first byte.
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [&](const Transfer& t) { return t.requestor == to && t.property == property; }),
                    transfers.end());
    transfers.push_back({to, property, bytes, 0, Clock::now()});
    return true;
}

void XClipboard::Server::nextPiece(xcb_window_t requestor, xcb_atom_t property) {
    auto t = std::find_if(transfers.begin(), transfers.end(),
                          [&](const Transfer& x) { return x.requestor == requestor && x.property == property; });
    // Normal for deletions that belong to no transfer, such as that of the closing empty piece.
    if (t == transfers.end()) return;
    // Bytes two and a half times kChunkBytes long go as two full pieces, a half one, then one with
    // n = 0, which ends the transfer.
    const qsizetype n = std::min<qsizetype>(kChunkBytes, t->bytes.size() - t->sent);
    // The last piece is an empty one: the copy is whole.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8, static_cast<std::uint32_t>(n),
                        t->bytes.constData() + t->sent);
    t->sent += n;
    t->last = Clock::now();
    if (n == 0) transfers.erase(t);
}

void XClipboard::Server::dropStale() {
    const auto now = Clock::now();
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [&](const Transfer& t) { return now - t.last > kTransferGivenUpAfter; }),
                    transfers.end());
}

std::unique_ptr<XClipboard> XClipboard::open(Lost lost) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto server = std::make_unique<Server>();
    server->lost = std::move(lost);
    if (!server->connect()) return nullptr;
    // The thread keeps this plain pointer; it stays valid because moving the unique_ptr does not
    // move the Server.
    Server* s = server.get();
    s->thread = std::jthread([s] { s->run(); });
    return std::unique_ptr<XClipboard>(new XClipboard(std::move(server)));
}

XClipboard::XClipboard(std::unique_ptr<Server> server) : server_(std::move(server)) {}

XClipboard::~XClipboard() {
    {
        std::lock_guard<std::mutex> lock(server_->mutex);
        // Set before the byte is written, so that the thread finds it once woken. The join then
        // waits for run to return, and only afterwards is the Server destroyed.
        server_->closed = true;
    }
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(server_->wake[1], &one, 1);
    server_->thread = {};  // joined
}

void XClipboard::offer(std::uint64_t id, QByteArray png) {
    {
        std::lock_guard<std::mutex> lock(server_->mutex);
        server_->pending.emplace(id, std::move(png));
    }
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(server_->wake[1], &one, 1);
}

}  // namespace plix::qt
