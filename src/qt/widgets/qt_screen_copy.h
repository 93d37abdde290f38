#pragma once
// What the picture view puts on the screen straight from the memory a
// picture was decoded into, where the window shows it at one screen pixel a
// pixel: the way to the display it needs, implemented for each kind of
// display beside what else talks to it (x11/: the X server copies the
// picture into the window; wayland/: the compositor shows it on surfaces of
// its own over the window's). The picture view decides what goes this way
// (PictureWidget); a ScreenCopy only carries it.
#include <QPoint>
#include <QRegion>
#include <QWidget>

#include <cstddef>

#include "imaging/pixel_pool.h"
#include "platform/picture.h"

namespace plix::qt {

class ScreenCopy {
public:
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

}  // namespace plix::qt
