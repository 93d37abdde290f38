#pragma once
// The X clipboard served from a thread of its own, on a connection of its
// own to the X server: a program that pastes is answered there, in chunks,
// and never by the window's thread, which a large transfer would hold up
// (Qt's own clipboard writes each chunk, up to the server's largest request,
// from the window's thread).
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

namespace plix::qt {

class XClipboard {
public:
    // Told, on the clipboard's thread, that another program's copy has taken
    // the place of the one offered with that id.
    using Lost = std::function<void(std::uint64_t id)>;

    // Null where there is no X server to talk to (another platform) or the
    // connection cannot be made.
    static std::unique_ptr<XClipboard> open(Lost lost);
    // Ends the thread; a transfer under way is dropped.
    ~XClipboard();
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    // Makes the PNG the clipboard's content, offered as image/png; from any
    // thread, returning at once.
    void offer(std::uint64_t id, QByteArray png);

    // The largest piece of a copy sent at once.
    static constexpr int kChunkBytes = 128 * 1024;

    struct Server;

private:
    explicit XClipboard(std::unique_ptr<Server> server);
    std::unique_ptr<Server> server_;
};

}  // namespace plix::qt
