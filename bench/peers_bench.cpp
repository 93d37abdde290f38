// The viewer beside the picture viewers people use now, measured the same way
// in the same run: each one runs in a private Xvfb with openbox, gets real key
// events through XTest, and the screen is read back until the next picture is
// there and holds still. Pictures are 4000 x 3000 JPEGs, each a tint of its own
// (hue 30 degrees apart), so a small block of the screen tells which one shows.
//
//   step       the next-picture key once every 1.2 s, 23 keys over 24 pictures
//              (each tint twice): key -> screen settled, from the first key
//              after the picture was opened (picked in the list, or named on
//              the command line), which is also reported on its own; at
//              4000 x 3000 and at 8000 x 6000
//   hold       the key held 1.5 s at the usual autorepeat (500 ms, then 25 a
//              second): release -> settled, and on the entry the last key named
//   slideshow  0.1 s a picture for 20 s: pictures that reached the screen per
//              tick, and the time between one picture and the next on screen
//   memory     resident size showing one picture after stepping through 100;
//              and the peak (VmHWM) while stepping through 100 of 8000 x 6000,
//              each step waiting for its picture (--large=0 leaves it out)
//
//   formats    with --formats=jpeg,png,webp,avif,jxl: the step alone, at
//              4000 x 3000, through a folder of each format (the same 24
//              pictures written by the format's encoder, under .jpg names),
//              beside the first format named; the viewer alone unless --only=
//              names others (a peer that cannot read a format stops the run)
//
// Plain program (no Google Benchmark): bench/peers_bench [--only=plix,feh,...]
// [--plix=PATH] [--seconds=20] [--formats=...]. Peers that are not installed are
// named and left out.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <fstream>

#include "format_files.h"
#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

// ---------------------------------------------------------------- the viewers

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
                // The slideshow's toggle selects the plain file list's first entry (the
                // picture on show, the lists being in the same order), as a step's double
                // toggle would the first time: T twice does it before the pick, so that
                // the first key after the pick steps in the ordered list alone.
                s.tap(XK_t);
                ::usleep(200'000);
                s.tap(XK_t);
                ::usleep(300'000);
                at(900, 700);  // the picture: the control panel comes back
                ::usleep(300'000);
                at(400, 8);  // the ordered list's first entry again: the open whose first step is measured
                ::usleep(300'000);
                at(900, 700);  // and the control panel goes
                ::usleep(300'000);
                if (slideshow) s.tap(XK_t);
                return r;
            }};
}

std::vector<Viewer> peers(const std::string& scratch) {
    std::vector<Viewer> v;
    auto have = [](const char* tool) { return installed(tool); };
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

struct Steps {
    double first = NAN, median = NAN, p95 = NAN;  // the first key after the open, and all of them
    int missed = 0;
    std::vector<double> each;  // in the order of the keys
};

struct Figures {
    Steps step, largeStep;  // 4000 x 3000, 8000 x 6000
    double holdSettle = NAN;
    bool holdRight = false;
    double showsPerTick = NAN, gapP95 = NAN, perSecond = NAN;
    long baselineKiB = 0, shownKiB = 0;
    long largeBaselineKiB = 0, largePeakKiB = 0;  // stepping through 100 of 8000 x 6000
    int largeMissed = 0;
};

// The next key once every 1.2 s through the first kStepped pictures (each
// tint twice, so that the 95th percentile of the 23 keys is not simply the
// slowest one), from the picture the viewer opened (picked in the list, or
// named on the command line): the first key is the first step after that open.
constexpr int kStepped = 2 * kTints;

Steps stepping(ScreenReader& s, const Viewer& v, const std::string& folder, int timeoutMs) {
    Run r = v.start(s, folder, kStepped, false);
    Steps out;
    for (int i = 1; i < kStepped; ++i) {
        ::usleep(1'200'000);
        const auto t0 = Clock::now();
        s.tap(v.next);
        if (auto at = settle(s, r.probe, i % kTints, timeoutMs)) {
            out.each.push_back(msBetween(t0, *at));
            if (i == 1) out.first = out.each.back();
        } else {
            ++out.missed;
        }
    }
    stopChild(r.pid);
    out.median = percentile(out.each, 50);
    out.p95 = percentile(out.each, 95);
    return out;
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

using AllFigures = std::vector<std::pair<std::string, Figures>>;

// The named viewer's figures, null when it did not run.
const Figures* figuresOf(const AllFigures& all, const std::string& viewer) {
    for (const auto& [name, f] : all)
        if (name == viewer) return &f;
    return nullptr;
}

void reportSteps(const AllFigures& all) {
    std::printf("\nnext key -> settled, the first key the first step after the open\n");
    std::printf("%-10s %10s %10s %10s %7s %12s %12s %12s %7s\n", "viewer", "first", "median", "p95", "missed",
                "8000 first", "8000 median", "8000 p95", "missed");
    for (const auto& [name, f] : all)
        std::printf("%-10s %8.1fms %8.1fms %8.1fms %7d %10.1fms %10.1fms %10.1fms %7d\n", name.c_str(), f.step.first,
                    f.step.median, f.step.p95, f.step.missed, f.largeStep.first, f.largeStep.median, f.largeStep.p95,
                    f.largeStep.missed);
    for (const auto& [name, f] : all)
        std::printf("%-10s each step, ms: %s; at 8000 x 6000: %s\n", name.c_str(), runsText(f.step.each, 1).c_str(),
                    runsText(f.largeStep.each, 1).c_str());
    const Figures* ours = figuresOf(all, "plix");
    const Figures* qimgv = figuresOf(all, "qimgv");
    if (!ours || !qimgv) return;
    const std::pair<const Steps*, const Steps*> sizes[] = {{&ours->step, &qimgv->step},
                                                           {&ours->largeStep, &qimgv->largeStep}};
    for (const auto& [mine, theirs] : sizes) {
        const bool large = mine == &ours->largeStep;
        if (large && std::isnan(mine->median)) continue;
        std::printf("plix at %s: median %.1f ms (goal <= 0.15 x qimgv's %.1f = %.1f ms: %s), p95 %.1f ms "
                    "(goal <= 0.3 x qimgv's %.1f = %.1f ms: %s), first step included\n",
                    large ? "8000 x 6000" : "4000 x 3000", mine->median, theirs->median, 0.15 * theirs->median,
                    verdict(mine->median, 0.15 * theirs->median), mine->p95, theirs->p95, 0.3 * theirs->p95,
                    verdict(mine->p95, 0.3 * theirs->p95));
    }
}

void report(const AllFigures& all) {
    reportSteps(all);
    std::printf("\n%-10s %12s %6s %10s %10s %10s %10s %10s %12s %12s\n", "viewer", "hold settle", "right",
                "shows/tick", "per s", "gap p95", "base MB", "shown MB", "8000 base MB", "8000 peak MB");
    for (const auto& [name, f] : all)
        std::printf("%-10s %10.0fms %6s %10.2f %10.1f %8.1fms %10.1f %10.1f %12.1f %12.1f%s\n", name.c_str(),
                    f.holdSettle, f.holdRight ? "yes" : "no", f.showsPerTick, f.perSecond, f.gapP95,
                    double(f.baselineKiB) / 1024, double(f.shownKiB) / 1024, double(f.largeBaselineKiB) / 1024,
                    double(f.largePeakKiB) / 1024,
                    f.largeMissed ? (" (" + std::to_string(f.largeMissed) + " large steps not seen)").c_str() : "");
    const Figures* ours = figuresOf(all, "plix");
    if (!ours) return;
    const double peak = double(ours->largePeakKiB) / 1024;
    if (peak > 0) {
        const double bound =
            double(ours->largeBaselineKiB) / 1024 + (8000.0 * 6000 * 4 + double(plix::kReadAheadBytes)) / (1 << 20);
        std::printf("plix at 8000 x 6000: peak %.1f MB, baseline + picture + budget %.1f MB: %s\n", peak, bound,
                    peak <= bound ? "within" : "OVER");
    }
    const Figures* feh = figuresOf(all, "feh");
    if (!feh) return;
    const double shown = double(ours->shownKiB) / 1024, fehShown = double(feh->shownKiB) / 1024;
    const double fehPeak = double(feh->largePeakKiB) / 1024;
    std::printf("plix shown after the hundred %.1f MB (goal <= feh's %.1f + 50 MB: %s)", shown, fehShown,
                shown <= fehShown + 50 ? "met" : "NOT MET");
    if (peak > 0 && fehPeak > 0)
        std::printf(", peak at 8000 x 6000 %.1f MB (goal <= 2 x feh's %.1f MB: %s)", peak, fehPeak,
                    peak <= 2 * fehPeak ? "met" : "NOT MET");
    std::printf("\n");
}

// The JPEGs in twelve tints: 24 and 100 of 4000 x 3000, and (large) 100 of 8000 x 6000.
void makeJpegFolders(const TempDir& dir, bool large, const std::string& stepped, const std::string& hundred,
                     const std::string& hundredLarge) {
    std::vector<std::string> originals;
    for (int i = 0; i < kTints; ++i) {
        originals.push_back(dir.file("tint" + std::to_string(i) + ".src"));
        writeJpeg(originals.back(), tinted(i, 101u + unsigned(i)));
    }
    makeFolder(stepped, kStepped, originals);
    makeFolder(hundred, 100, originals);
    if (large) {
        std::vector<std::string> largeOriginals;
        for (int i = 0; i < kTints; ++i) {
            largeOriginals.push_back(dir.file("large" + std::to_string(i) + ".src"));
            writeJpeg(largeOriginals.back(), tinted(i, 201u + unsigned(i), 8000, 6000));
        }
        makeFolder(hundredLarge, 100, largeOriginals);
    }
    std::printf("made 12 tints of 4000 x 3000 (%.1f MB each), folders of 24 and 100\n",
                double(std::filesystem::file_size(originals[0])) / 1e6);
}

// The step through a folder of each format, for each viewer asked: key ->
// settled beside the same through the first format's folder.
int stepFormats(const std::vector<Viewer>& viewers, const std::string& only, const std::string& formatList,
                const std::string& scratch, ScreenReader& screen) {
    std::vector<std::string> formats;
    for (std::size_t at = 0; at <= formatList.size();) {
        const std::size_t comma = std::min(formatList.find(',', at), formatList.size());
        if (comma > at) formats.push_back(formatList.substr(at, comma - at));
        at = comma + 1;
    }
    std::vector<std::string> folders;
    for (const std::string& format : formats) {
        std::vector<std::string> originals;
        for (int i = 0; i < kTints; ++i) {
            originals.push_back(scratch + "/" + format + std::to_string(i) + ".src");
            writeFormat(format, originals.back(), tinted(i, 101u + unsigned(i)));
        }
        folders.push_back(scratch + "/stepped-" + format);
        makeFolder(folders.back(), kStepped, originals);
        std::printf("made 12 tints of 4000 x 3000 as %s (%.1f MB each)\n", format.c_str(),
                    double(std::filesystem::file_size(originals[0])) / 1e6);
    }
    std::printf("\nnext key -> settled at 4000 x 3000, the first key the first step after the open\n");
    std::printf("%-8s %-6s %10s %10s %10s %7s %14s %14s %8s\n", "viewer", "format", "first", "median", "p95", "missed",
                ("median / " + formats[0]).c_str(), ("p95 / " + formats[0]).c_str(), "load");
    for (const Viewer& v : viewers) {
        if (only.empty() ? v.name != "plix" : only.find(v.name) == std::string::npos) continue;
        Steps base;
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const Steps st = stepping(screen, v, folders[i], 5000);
            if (i == 0) base = st;
            std::printf("%-8s %-6s %8.1fms %8.1fms %8.1fms %7d %14.2f %14.2f %8s\n", v.name.c_str(), formats[i].c_str(),
                        st.first, st.median, st.p95, st.missed, st.median / base.median, st.p95 / base.p95,
                        loadAverage().substr(0, loadAverage().find(' ')).c_str());
            std::printf("         each step, ms: %s\n", runsText(st.each, 1).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for the JPEG writer's plug-in
    const std::string only = option(argc, argv, "only", "");
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const int seconds = std::stoi(option(argc, argv, "seconds", "20"));
    const bool large = option(argc, argv, "large", "1") != "0";

    const std::string formatList = option(argc, argv, "formats", "");

    TempDir dir("peers-bench");
    const std::string stepped = dir.file("stepped"), hundred = dir.file("hundred");
    const std::string hundredLarge = dir.file("hundred-large");
    if (formatList.empty()) makeJpegFolders(dir, large, stepped, hundred, hundredLarge);

    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    std::vector<Viewer> viewers{plixViewer(binary, dir.path())};
    for (Viewer& v : peers(dir.path())) viewers.push_back(std::move(v));
    if (!formatList.empty()) {
        stepFormats(viewers, only, formatList, dir.path(), screen);
        std::printf("load average after: %s\n", loadAverage().c_str());
        return 0;
    }

    AllFigures all;
    for (const Viewer& v : viewers) {
        if (!only.empty() && only.find(v.name) == std::string::npos) continue;
        std::printf("%s ...\n", v.name.c_str());
        std::fflush(stdout);
        Figures f;
        f.step = stepping(screen, v, stepped, 5000);
        if (large) f.largeStep = stepping(screen, v, hundredLarge, 15000);
        holding(screen, v, hundred, 100, f);
        if (v.name != "qimgv") slideshow(screen, v, hundred, 100, seconds, f);  // qimgv's slideshow is no command-line option
        if (large) largeSteps(screen, v, hundredLarge, f);
        all.emplace_back(v.name, f);
        report({all.back()});  // as it comes, in case a later viewer hangs
    }
    std::printf("\nall in one table:");
    report(all);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
