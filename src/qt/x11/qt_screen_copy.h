#pragma once
// Pictures put on the screen straight from the memory they were decoded into,
// where the window shows them at one screen pixel a pixel: on an X server
// (XScreenCopy) the server copies them into the window; on Wayland
// (WaylandScreenCopy, qt_wayland_copy.h) the compositor shows them on
// surfaces of their own over the window's. The picture view decides what
// goes this way (PictureWidget); a ScreenCopy only carries it.
//
// On an X server the server maps the pixel pool's memory files itself (MIT-SHM
// with file descriptors) and copies the part on show into the window: one
// copy of the pixels instead of two (the painter's into the window's backing
// store, then the server's out of it), and no wait for the server before
// painting over the last frame.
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
    // The way the application's display takes pictures from their memory
    // files, or null: an X server that maps them (XScreenCopy::open), else a
    // Wayland compositor (WaylandScreenCopy::open).
    static std::unique_ptr<ScreenCopy> open();
    virtual ~ScreenCopy() = default;

    // What the pool whose blocks are put here tells once it unmaps a block
    // the display knows (on the pool's reclaimer): the display forgets it.
    virtual imaging::PixelPool::Forgotten forgotten() = 0;

    // The whole number of device pixels a logical one covers where the
    // top-level `window` goes to the screen, for a picture laid out at it;
    // 0 while nothing can go there this way.
    virtual int ratio(const QWidget& window) const = 0;

    // Puts the picture's known pixels on the top-level `window`, the image's
    // corner at `corner`, where `region` lies (both in the window's device
    // pixels at ratio()). `painting`: the window paints another part now,
    // which the screen shows in the same frame. False, with nothing put, when
    // the picture's pixels cannot go to the window this way.
    virtual bool put(QWidget& window, const PicturePtr& picture, QPoint corner, const QRegion& region,
                     bool painting) = 0;
    // Whether what was put stays in front of what is painted in the window
    // until it is put again or withdrawn (the other way, a put is a copy into
    // the window's pixels, which what is painted later covers).
    virtual bool staysInFront() const { return false; }
    // What was put in front of `window` goes, in the frame that shows what
    // the window paints next.
    virtual void withdraw(QWidget& /*window*/) {}
    // The window has painted: the frame it shows next carries what was put.
    virtual void painted() {}
    // The window shows no picture put here any more (another is painted
    // there, or none): the display may let go of what it knows of the last.
    virtual void shownNoMore(QWidget& /*window*/) {}

    // How many pictures wait for the display to have read them.
    virtual std::size_t held() const = 0;
    // Lets go of the pictures the display has done with.
    virtual void settle() = 0;
};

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
