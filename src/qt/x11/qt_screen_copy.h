#pragma once
// Pictures put on the X server's screen straight from the memory they were
// decoded into. The server maps the pixel pool's memory files itself (MIT-SHM
// with file descriptors) and copies the part on show into the window: one
// copy of the pixels instead of two (the painter's into the window's backing
// store, then the server's out of it), and no wait for the server before
// painting over the last frame.
//
// A put is only a request: the server reads the picture's memory when it
// comes to it. Until then the picture is held here (its block cannot go back
// to the pool and be written over), and let go once a later answer of the
// server shows the put done; nothing here ever waits for the server.
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/pixel_pool.h"
#include "platform/picture.h"

#include <QWidget>

struct xcb_connection_t;

namespace plix::qt {

class ScreenCopy {
public:
    // Null unless the application's X server maps memory files and its
    // screen shows Format_RGB32's pixels as they are (depth 24, 32 bits a
    // pixel, the least significant byte first).
    static std::unique_ptr<ScreenCopy> open();
    ScreenCopy(xcb_connection_t* connection, std::uint32_t root);
    ~ScreenCopy();
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;

    // What the pool whose blocks are put here tells once it unmaps a block
    // the server knows (on the pool's reclaimer): the server forgets it.
    imaging::PixelPool::Forgotten forgotten();

    // Puts the picture's known pixels into the top-level `window`, the
    // image's corner at `corner`, where `region` lies (both in the window's
    // pixels). False, with nothing put, when the picture's pixels do not lie
    // in a shared opaque 32-bit block or the window cannot take them.
    bool put(QWidget& window, const PicturePtr& picture, QPoint corner, const QRegion& region);

    // How many pictures wait for the server to have read them.
    std::size_t held() const { return held_.size(); }
    // Lets go of the pictures whose puts the server has done.
    void settle();

private:
    struct Held {
        PicturePtr picture;
        unsigned int sequence;  // of a request with an answer, sent after the put
        unsigned int attach;    // of the block's attach sent just before it, or 0
        QPointer<QWidget> window;
    };
    void detachForgotten();
    // The server refused a block: from now on every picture is painted, the
    // windows that got pictures again from the start.
    void lose();

    xcb_connection_t* c_;
    bool lost_ = false;
    std::uint32_t gc_ = 0;
    std::deque<Held> held_;
    QTimer settler_;
    // Names the pool's reclaimer has done with, for the window's thread to
    // detach; that thread only ever tries the lock.
    struct Forgetting {
        std::mutex mutex;
        std::vector<std::uint32_t> names;
    };
    std::shared_ptr<Forgetting> forgetting_ = std::make_shared<Forgetting>();
};

}  // namespace plix::qt
