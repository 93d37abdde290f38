// The viewer beside the picture viewers people use now, measured the same way
// in the same run: each one runs in a private Xvfb with openbox, gets real key
// events through XTest, and the screen is read back until the next picture is
// there and holds still. Pictures are 4000 x 3000 JPEGs, each a tint of its own
// (hue 30 degrees apart), so a small block of the screen tells which one shows.
//
//   step       the next-picture key once every 1.2 s: key -> screen settled
//   hold       the key held 1.5 s at the usual autorepeat (500 ms, then 25 a
//              second): release -> settled, and on the entry the last key named
//   slideshow  0.1 s a picture for 20 s: pictures that reached the screen per
//              tick, and the time between one picture and the next on screen
//   memory     resident size showing one picture after stepping through 100;
//              and the peak (VmHWM) while stepping through 100 of 8000 x 6000,
//              each step waiting for its picture (--large=0 leaves it out)
//
// Plain program (no Google Benchmark): bench/peers_bench [--only=plix,feh,...]
// [--plix=PATH] [--seconds=20]. Peers that are not installed are named and left out.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <fstream>

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix::bench;
using XWindow = ::Window;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kTints = 12;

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
    // The hue's bin of 30 degrees; grey and dark blocks are none.
    static int tintOf(double r, double g, double b) {
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        if (mx < 40 || mx - mn < 40) return -1;
        double h = 0;
        if (mx == r) h = std::fmod((g - b) / (mx - mn), 6.0);
        else if (mx == g) h = (b - r) / (mx - mn) + 2;
        else h = (r - g) / (mx - mn) + 4;
        h *= 60;
        if (h < 0) h += 360;
        return int(std::lround(h / 30.0)) % kTints;
    }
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
    Window root_;
};

// ---------------------------------------------------------------- the pictures

QImage tinted(int index, unsigned seed, int width = 4000, int height = 3000) {
    QImage image = photoLike(width, height, seed);
    const QColor tint = QColor::fromHsv((index % kTints) * 30, 200, 200);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-24, 24);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The tint, shaded by the photo's light and given grain: both change
            // all three channels alike, so the hue stays the tint's while the
            // JPEG coder gets a photo's amount of detail.
            const int light = qGray(line[x]), g = grain(rng);
            auto channel = [&](int c) { return std::clamp(c * (160 + light / 2) / 288 + g, 0, 255); };
            line[x] = qRgb(channel(tint.red()), channel(tint.green()), channel(tint.blue()));
        }
    }
    return image;
}

// count pictures p000.jpg ... in folder, picture i of tint i % 12.
void makeFolder(const std::string& folder, int count, const std::vector<std::string>& originals) {
    std::filesystem::create_directories(folder);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/p%03d.jpg", i);
        copyFile(originals[std::size_t(i % kTints)], folder + name);
    }
}

std::vector<std::string> filesOf(const std::string& folder, int count) {
    std::vector<std::string> out;
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/p%03d.jpg", i);
        out.push_back(folder + name);
    }
    return out;
}

// ---------------------------------------------------------------- the viewers

long statusKiB(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS"); }

struct Run {
    pid_t pid = -1;
    XWindow window = 0;
    QPoint probe;  // where the picture is read on the screen
    long baselineKiB = 0;
};

struct Viewer {
    std::string name;
    KeySym next;
    // Starts the viewer on the folder's pictures (slideshow at 0.1 s when asked)
    // and brings it to showing the first one with the keys going to it.
    std::function<Run(ScreenReader&, const std::string& folder, int count, bool slideshow)> start;
};

// Waits until the block at p shows tint and holds it for holdMs; the time it
// first showed it, or nullopt at the deadline.
std::optional<Clock::time_point> settle(ScreenReader& s, QPoint p, int tint, int timeoutMs, int holdMs = 40) {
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

Run startPeer(ScreenReader& s, const std::vector<std::string>& args, const std::string& home) {
    std::filesystem::create_directories(home);
    Run r;
    r.pid = spawn(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    if (r.pid < 0) die("cannot start " + args[0]);
    r.window = s.windowOf(r.pid, 15000);
    if (!r.window) die(args[0] + " showed no window");
    const QRect w = s.rectOf(r.window);
    r.probe = {w.x() + w.width() / 2, w.y() + w.height() / 3};
    return r;
}

Viewer plixViewer(const std::string& binary, const std::string& scratch) {
    return {"plix", XK_Delete, [binary, scratch](ScreenReader& s, const std::string& folder, int, bool slideshow) {
                const std::string config = scratch + "/plix-config";
                std::filesystem::create_directories(config);
                std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folder << "\n";
                Run r;
                r.pid = spawn({"sh", "-c", "cd / && exec \"$0\"", binary}, {"XDG_CONFIG_HOME=" + config});
                r.window = s.windowOf(r.pid, 15000);
                if (!r.window) die("plix showed no window");
                ::usleep(1'500'000);  // maximised, start-up picture painted
                r.baselineKiB = residentKiB(r.pid);
                const QRect w = s.rectOf(r.window);
                const int menu = 18;  // the menu bar above the client area
                auto at = [&](int x, int y) { s.click(w.x() + x, w.y() + menu + y); };
                r.probe = {w.x() + 900, w.y() + menu + 700};
                at(108, 160);  // "位置読込": the saved folder, which fills the ordered list
                ::usleep(500'000);
                at(400, 8);  // the ordered list's first entry
                if (!settle(s, r.probe, 0, 10000)) die("plix did not show the first picture");
                if (slideshow)
                    for (int i = 0; i < 29; ++i) {  // the interval bar from 3 s to 0.1 s
                        at(328, 5);
                        ::usleep(30'000);
                    }
                at(900, 700);  // the picture: the control panel hides, the window takes the keys
                ::usleep(300'000);
                // A step switches the slideshow off and on again, which selects the plain
                // file list's first entry once: one step on and back, so that every
                // measured step moves in the ordered list alone.
                s.tap(XK_Delete);
                ::usleep(800'000);
                s.tap(XK_Insert);
                if (!settle(s, r.probe, 0, 10000)) die("plix did not come back to the first picture");
                if (slideshow) s.tap(XK_t);
                return r;
            }};
}

std::vector<Viewer> peers(const std::string& scratch) {
    std::vector<Viewer> v;
    auto have = [](const char* tool) {
        const pid_t p = spawn({"sh", "-c", std::string("command -v ") + tool});
        int st = 0;
        return p > 0 && reap(p, 5000, &st) && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    };
    auto missing = [](const char* name) { std::printf("%s is not installed (Debian package %s): left out\n", name, name); };
    if (have("qimgv"))
        v.push_back({"qimgv", XK_Right, [scratch](ScreenReader& s, const std::string& folder, int, bool) {
                         Run r = startPeer(s, {"qimgv", folder + "/p000.jpg"}, scratch + "/qimgv-home");
                         if (!settle(s, r.probe, 0, 10000)) die("qimgv did not show the first picture");
                         return r;
                     }});
    else missing("qimgv");
    if (have("nsxiv"))
        v.push_back({"nsxiv", XK_n, [scratch](ScreenReader& s, const std::string& folder, int count, bool slideshow) {
                         std::vector<std::string> args{"nsxiv", "-g", "1280x1000+0+0"};
                         if (slideshow) args.insert(args.end(), {"-S", "0.1"});
                         for (auto& f : filesOf(folder, count)) args.push_back(f);
                         Run r = startPeer(s, args, scratch + "/nsxiv-home");
                         if (!settle(s, r.probe, 0, 10000)) die("nsxiv did not show the first picture");
                         return r;
                     }});
    else missing("nsxiv");
    if (have("feh"))
        v.push_back({"feh", XK_Right, [scratch](ScreenReader& s, const std::string& folder, int count, bool slideshow) {
                         std::vector<std::string> args{"feh", "-g", "1280x1000+0+0"};
                         if (slideshow) args.insert(args.end(), {"-D", "0.1"});
                         for (auto& f : filesOf(folder, count)) args.push_back(f);
                         Run r = startPeer(s, args, scratch + "/feh-home");
                         if (!settle(s, r.probe, 0, 10000)) die("feh did not show the first picture");
                         return r;
                     }});
    else missing("feh");
    return v;
}

// ---------------------------------------------------------------- the measures

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size() - 1) + 0.5))];
}

struct Figures {
    double stepMedian = NAN, stepP95 = NAN;
    int stepMissed = 0;
    double holdSettle = NAN;
    bool holdRight = false;
    double showsPerTick = NAN, gapP95 = NAN, perSecond = NAN;
    long baselineKiB = 0, shownKiB = 0;
    long largeBaselineKiB = 0, largePeakKiB = 0;  // stepping through 100 of 8000 x 6000
    int largeMissed = 0;
};

void stepping(ScreenReader& s, const Viewer& v, const std::string& folder, Figures& f) {
    Run r = v.start(s, folder, kTints, false);
    std::vector<double> ms;
    for (int i = 1; i < kTints; ++i) {
        ::usleep(1'200'000);
        const auto t0 = Clock::now();
        s.tap(v.next);
        if (auto at = settle(s, r.probe, i, 5000)) ms.push_back(msBetween(t0, *at));
        else ++f.stepMissed;
    }
    stopChild(r.pid);
    f.stepMedian = percentile(ms, 50);
    f.stepP95 = percentile(ms, 95);
}

void holding(ScreenReader& s, const Viewer& v, const std::string& folder, int count, Figures& f) {
    Run r = v.start(s, folder, count, false);
    ::usleep(1'000'000);
    // The first press, then a repeat every 40 ms after 500 ms, for 1.5 s.
    int presses = 0;
    const auto t0 = Clock::now();
    s.key(v.next, true);
    ++presses;
    ::usleep(500'000);
    while (msBetween(t0, Clock::now()) < 1500) {
        s.key(v.next, false);
        s.key(v.next, true);
        ++presses;
        ::usleep(40'000);
    }
    s.key(v.next, false);
    const auto released = Clock::now();
    const int expected = presses % kTints;
    if (auto at = settle(s, r.probe, expected, 15000, 300)) {
        f.holdSettle = std::max(0.0, msBetween(released, *at));
        f.holdRight = true;
    }
    // Then on through the rest of the hundred, each step given time to show,
    // and the memory showing one picture once all is quiet.
    for (int i = presses; i < count - 1; ++i) {
        s.tap(v.next);
        settle(s, r.probe, (i + 1) % kTints, 1500, 0);
    }
    ::usleep(3'000'000);
    f.baselineKiB = r.baselineKiB;
    f.shownKiB = residentKiB(r.pid);
    stopChild(r.pid);
}

// Through a hundred pictures of 8000 x 6000, each step waiting for its
// picture on screen: the peak resident size on the way (the viewer's VmHWM).
void largeSteps(ScreenReader& s, const Viewer& v, const std::string& folder, Figures& f) {
    Run r = v.start(s, folder, 100, false);
    f.largeBaselineKiB = r.baselineKiB ? r.baselineKiB : residentKiB(r.pid);
    for (int i = 1; i < 100; ++i) {
        s.tap(v.next);
        if (!settle(s, r.probe, i % kTints, 10000)) ++f.largeMissed;
    }
    f.largePeakKiB = statusKiB(r.pid, "VmHWM");
    stopChild(r.pid);
}

void slideshow(ScreenReader& s, const Viewer& v, const std::string& folder, int count, int seconds, Figures& f) {
    Run r = v.start(s, folder, count, true);
    const auto t0 = Clock::now();
    int last = s.tintAt(r.probe.x(), r.probe.y()), shows = 0;
    auto lastChange = t0;
    std::vector<double> gaps;
    while (msBetween(t0, Clock::now()) < seconds * 1000.0) {
        const int t = s.tintAt(r.probe.x(), r.probe.y());
        if (t >= 0 && t != last) {
            const auto now = Clock::now();
            if (shows > 0) gaps.push_back(msBetween(lastChange, now));
            lastChange = now;
            last = t;
            ++shows;
        }
        ::usleep(500);
    }
    stopChild(r.pid);
    f.showsPerTick = double(shows) / (seconds * 10.0);
    f.perSecond = double(shows) / seconds;
    f.gapP95 = percentile(gaps, 95);
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--" + name + "=", 0) == 0) return argv[i] + name.size() + 3;
    return fallback;
}

void report(const std::vector<std::pair<std::string, Figures>>& all) {
    std::printf("\n%-10s %10s %10s %7s %12s %6s %10s %10s %10s %10s %10s %12s %12s\n", "viewer", "step med",
                "step p95", "missed", "hold settle", "right", "shows/tick", "per s", "gap p95", "base MB", "shown MB",
                "8000 base MB", "8000 peak MB");
    for (const auto& [name, f] : all)
        std::printf("%-10s %8.1fms %8.1fms %7d %10.0fms %6s %10.2f %10.1f %8.1fms %10.1f %10.1f %12.1f %12.1f%s\n",
                    name.c_str(), f.stepMedian, f.stepP95, f.stepMissed, f.holdSettle, f.holdRight ? "yes" : "no",
                    f.showsPerTick, f.perSecond, f.gapP95, double(f.baselineKiB) / 1024, double(f.shownKiB) / 1024,
                    double(f.largeBaselineKiB) / 1024, double(f.largePeakKiB) / 1024,
                    f.largeMissed ? (" (" + std::to_string(f.largeMissed) + " large steps not seen)").c_str() : "");
    for (const auto& [name, f] : all)
        if (name == "plix" && f.largePeakKiB > 0) {
            const double bound = double(f.largeBaselineKiB) / 1024 + (8000.0 * 6000 * 4 + double(plix::kReadAheadBytes)) / (1 << 20);
            std::printf("plix at 8000 x 6000: peak %.1f MB, baseline + picture + budget %.1f MB: %s\n",
                        double(f.largePeakKiB) / 1024, bound, double(f.largePeakKiB) / 1024 <= bound ? "within" : "OVER");
        }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for the JPEG writer's plug-in
    const std::string only = option(argc, argv, "only", "");
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const int seconds = std::stoi(option(argc, argv, "seconds", "20"));
    const bool large = option(argc, argv, "large", "1") != "0";

    TempDir dir("peers-bench");
    std::vector<std::string> originals;
    for (int i = 0; i < kTints; ++i) {
        originals.push_back(dir.file("tint" + std::to_string(i) + ".src"));
        writeJpeg(originals.back(), tinted(i, 101u + unsigned(i)));
    }
    const std::string twelve = dir.file("twelve"), hundred = dir.file("hundred");
    makeFolder(twelve, kTints, originals);
    makeFolder(hundred, 100, originals);
    const std::string hundredLarge = dir.file("hundred-large");
    if (large) {
        std::vector<std::string> largeOriginals;
        for (int i = 0; i < kTints; ++i) {
            largeOriginals.push_back(dir.file("large" + std::to_string(i) + ".src"));
            writeJpeg(largeOriginals.back(), tinted(i, 201u + unsigned(i), 8000, 6000));
        }
        makeFolder(hundredLarge, 100, largeOriginals);
    }
    std::printf("made 12 tints of 4000 x 3000 (%.1f MB each), folders of 12 and 100\n",
                double(std::filesystem::file_size(originals[0])) / 1e6);

    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    std::vector<Viewer> viewers{plixViewer(binary, dir.path())};
    for (Viewer& v : peers(dir.path())) viewers.push_back(std::move(v));

    std::vector<std::pair<std::string, Figures>> all;
    for (const Viewer& v : viewers) {
        if (!only.empty() && only.find(v.name) == std::string::npos) continue;
        std::printf("%s ...\n", v.name.c_str());
        std::fflush(stdout);
        Figures f;
        stepping(screen, v, twelve, f);
        holding(screen, v, hundred, 100, f);
        if (v.name != "qimgv") slideshow(screen, v, hundred, 100, seconds, f);  // qimgv's slideshow is no command-line option
        if (large) largeSteps(screen, v, hundredLarge, f);
        all.emplace_back(v.name, f);
        report({all.back()});  // as it comes, in case a later viewer hangs
    }
    std::printf("\nall in one table:");
    report(all);
    return 0;
}
