#pragma once
// The screen of an X server read back, and real input sent to it (XTest): what
// the benchmarks that drive viewers as child processes share. Pictures are
// tinted (hue 30 degrees apart), so a small block of the screen tells which
// one shows. Include after bench_window.h: Xlib's macros would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "bench_window.h"
#include "peers.h"

namespace plix::bench {

using XWindow = ::Window;

// ---------------------------------------------------------------- the screen

class ScreenReader {
public:
    explicit ScreenReader(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
        if (!dpy_) die("cannot open the display " + display);
        // A window may go between listing and asking about it: not an error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        root_ = DefaultRootWindow(dpy_);
    }
    ~ScreenReader() { XCloseDisplay(dpy_); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The top-level window whose _NET_WM_PID is pid, once it is mapped.
    XWindow windowOf(pid_t pid, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        const Atom list = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
        const Atom wmPid = XInternAtom(dpy_, "_NET_WM_PID", False);
        while (Clock::now() < end) {
            for (XWindow w : windowsIn(list))
                if (cardinal(w, wmPid) == static_cast<unsigned long>(pid)) return w;
            ::usleep(20'000);
        }
        return 0;
    }

    // The window's inside (below its frame) on the screen.
    QRect rectOf(XWindow w) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy_, w, &a);
        int x = 0, y = 0;
        XWindow child = 0;
        XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    // Which tint a block of 8 x 8 pixels around (x, y) shows, -1 for none.
    int tintAt(int x, int y) {
        XImage* img = XGetImage(dpy_, root_, x - 4, y - 4, 8, 8, AllPlanes, ZPixmap);
        if (!img) return -1;
        double r = 0, g = 0, b = 0;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                const unsigned long p = XGetPixel(img, i, j);
                r += double((p >> 16) & 255);
                g += double((p >> 8) & 255);
                b += double(p & 255);
            }
        XDestroyImage(img);
        return tintOf(r / 64, g / 64, b / 64);
    }

    // The mean colour of a block of 8 x 8 pixels around (x, y), as 0xRRGGBB;
    // -1 when it cannot be read.
    long blockAt(int x, int y) {
        XImage* img = XGetImage(dpy_, root_, x - 4, y - 4, 8, 8, AllPlanes, ZPixmap);
        if (!img) return -1;
        unsigned long r = 0, g = 0, b = 0;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                const unsigned long p = XGetPixel(img, i, j);
                r += (p >> 16) & 255;
                g += (p >> 8) & 255;
                b += p & 255;
            }
        XDestroyImage(img);
        return long(((r / 64) << 16) | ((g / 64) << 8) | (b / 64));
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, 0);
        XFlush(dpy_);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }
    void click(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        XTestFakeButtonEvent(dpy_, 1, True, 0);
        XTestFakeButtonEvent(dpy_, 1, False, 0);
        XFlush(dpy_);
    }

private:
    std::vector<XWindow> windowsIn(Atom list) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<XWindow> out;
        if (XGetWindowProperty(dpy_, root_, list, 0, 1024, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                Success && data) {
            const auto* w = reinterpret_cast<const XWindow*>(data);
            out.assign(w, w + n);
            XFree(data);
        }
        return out;
    }
    unsigned long cardinal(XWindow w, Atom prop) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0, value = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success && data) {
            if (n == 1) value = *reinterpret_cast<const unsigned long*>(data);
            XFree(data);
        }
        return value;
    }

    Display* dpy_;
    XWindow root_;
};

// Waits until the block at p shows tint and holds it for holdMs; the time it
// first showed it, or nullopt at the deadline.
inline std::optional<Clock::time_point> settle(ScreenReader& s, QPoint p, int tint, int timeoutMs, int holdMs = 40) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Clock::time_point> since;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (s.tintAt(p.x(), p.y()) == tint) {
            if (!since) since = now;
            if (msBetween(*since, now) >= holdMs) return since;
        } else {
            since.reset();
        }
        ::usleep(500);
    }
    return std::nullopt;
}

// The first frame in which every one of the points shows the tint, polled
// until timeoutMs: a frame that shows it at some of them only does not count.
inline std::optional<Clock::time_point> settleAll(ScreenReader& s, const std::vector<QPoint>& points, int tint,
                                                  int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        const auto now = Clock::now();
        bool all = true;
        for (const QPoint& p : points) all = all && s.tintAt(p.x(), p.y()) == tint;
        if (all) return now;
        ::usleep(500);
    }
    return std::nullopt;
}

}  // namespace plix::bench
