#pragma once
// Pictures put into an X server's windows straight from the memory they were
// decoded into (the picture view's ScreenCopy on X11).
//
// The server maps the pixel pool's memory files itself (MIT-SHM with file
// descriptors) and copies the part on show into the window: one copy of the
// pixels instead of two (the painter's into the window's backing store, then
// the server's out of it), and no wait for the server before painting over
// the last frame.
//
// A block is attached to the server only while its picture is on show in a
// window: it is detached once another picture is put there (as soon as the
// server has done the puts sent until then, so that the step does not wait
// for it), the window shows none put here any more, or the block goes back
// to the pool; so no other client of the server can read a picture that is
// not on show. A picture shown again has its block attached again.
//
// A put is only a request: the server reads the picture's memory when it
// comes to it. Until then the picture is held here (its block cannot go back
// to the pool and be written over), and let go once a later answer of the
// server shows the put done; nothing here ever waits for the server.
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "qt/widgets/qt_screen_copy.h"

struct xcb_connection_t;

namespace plix::qt {

// Pictures put into an X server's windows.
class XScreenCopy : public ScreenCopy {
public:
    // Null unless the application's X server maps memory files and its
    // screen shows Format_RGB32's pixels as they are (depth 24, 32 bits a
    // pixel, the least significant byte first).
    static std::unique_ptr<XScreenCopy> open();
    XScreenCopy(xcb_connection_t* connection, std::uint32_t root);
    ~XScreenCopy() override;
    XScreenCopy(const XScreenCopy&) = delete;
    XScreenCopy& operator=(const XScreenCopy&) = delete;

    imaging::PixelPool::Forgotten forgotten() override;
    // 1 where the window's buffers are at one device pixel a logical one.
    int ratio(const QWidget& window) const override;
    // False too when the picture's pixels do not lie in a shared opaque
    // 32-bit block or the window cannot take them.
    bool put(QWidget& window, const PicturePtr& picture, QPoint corner, const QRegion& region, bool painting) override;
    std::size_t held() const override { return held_.size(); }
    // Lets go of the pictures whose puts the server has done.
    void settle() override;
    void shownNoMore(QWidget& window) override;

private:
    struct Held {
        PicturePtr picture;
        unsigned int sequence;  // of a request with an answer, sent after the put
        unsigned int attach;    // of the block's attach sent just before it, or 0
        QPointer<QWidget> window;
    };
    void detachForgotten();
    // The picture put last in a window, whose block is attached.
    struct Shown {
        QPointer<QWidget> window;
        std::weak_ptr<const Picture> picture;
        std::uint32_t name = 0;
    };
    // Detaches the block of what the window showed, unless the pool has it
    // forgotten already (it came back there).
    void detach(Shown& shown);
    void detachLeaving();
    std::vector<Shown> shown_;
    // Off the screen: detached once the puts sent so far are done.
    std::vector<Shown> leaving_;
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
        QTimer* wake = nullptr;  // started to detach them soon; null once the copy goes
    };
    std::shared_ptr<Forgetting> forgetting_ = std::make_shared<Forgetting>();
};

}  // namespace plix::qt
