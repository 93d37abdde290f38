#pragma once
// The first view of a picture never opened before, as the first view
// benchmarks measure it: the viewer as a child process clicked to its one entry
// (the far corner of the picture area read back from the X server), the viewer
// in this process (FILE2's selection moved to a fresh copy -> the picture whole
// and that painted), and a peer started on a fresh copy. Pictures are 4000 x
// 3000. Include after bench_window.h and x_screen.h.
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "bench_window.h"
#include "x_screen.h"

namespace plix::bench {

inline constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;

inline std::vector<unsigned char> readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A command-line decoder's run, start to exit, as a child process; it must exit 0.
inline double commandMs(const std::vector<std::string>& args, const std::string& what, int timeoutMs = 60'000) {
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args);
    int status = 0;
    if (pid < 0 || !reap(pid, timeoutMs, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(args[0] + " failed (" + what + ")");
    return msBetween(t0, Clock::now());
}

// ---------------------------------------------------------------- the viewer as a child

struct FirstView {
    double ms = NAN;
    long readBeforeClick = 0;  // bytes the process read between its window and the click
};

// A fresh viewer showing the file's folder; the click on its entry -> the tint
// on screen.
inline FirstView plixFirstView(ScreenReader& s, const std::string& binary, const std::string& scratch,
                               const std::string& file, int tint) {
    const std::string config = scratch + "/plix-config";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folderOf(file) << "\n";
    const pid_t pid = spawn({"sh", "-c", "cd / && exec \"$0\"", binary}, {"XDG_CONFIG_HOME=" + config});
    const XWindow window = s.windowOf(pid, 15000);
    if (!window) die("plix showed no window");
    ::usleep(1'500'000);  // maximised, start-up picture painted
    const long read0 = rcharOf(pid);
    const QRect w = s.rectOf(window);
    const int menu = 18;  // the menu bar above the client area
    auto at = [&](int x, int y) { s.click(w.x() + x, w.y() + menu + y); };
    // The picture area's far corner: the last of the first screenful a
    // decode in row order reaches.
    const QPoint probe{w.x() + w.width() - 60, w.y() + w.height() - 60};
    if (s.tintAt(probe.x(), probe.y()) == tint) die("the start-up window already shows the tint");
    at(108, 160);  // "位置読込": the saved folder, which fills the ordered list
    ::usleep(700'000);
    FirstView out;
    out.readBeforeClick = rcharOf(pid) - read0;
    // A frame counts only when the picture is in its place: in the corner,
    // where the folder panel was. Put where the start-up picture lay (beside
    // the panel) it would reach the far corner but leave this point bare.
    const QPoint placed{w.x() + 20, w.y() + menu + 100};
    if (s.tintAt(placed.x(), placed.y()) == tint) die("the folder panel already shows the tint");
    const auto t0 = Clock::now();
    at(400, 8);  // the ordered list's first (and only) entry
    if (auto seen = settleAll(s, {probe, placed}, tint, 10000)) out.ms = msBetween(t0, *seen);
    stopChild(pid);
    return out;
}

// A peer started on the file -> its tint on screen (start-up included); nan
// when it shows none in 15 s (it does not read the format).
inline double peerView(ScreenReader& s, const std::vector<std::string>& args, const std::string& home, int tint) {
    std::filesystem::create_directories(home);
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    if (pid < 0) die("cannot start " + args[0]);
    const XWindow window = s.windowOf(pid, 15000);
    double ms = NAN;
    if (window) {
        const QRect w = s.rectOf(window);
        if (auto seen = settle(s, {w.x() + w.width() / 2, w.y() + w.height() / 3}, tint, 15000, 0))
            ms = msBetween(t0, *seen);
    }
    stopChild(pid);
    return ms;
}

inline std::vector<std::string> peerArgs(const std::string& peer, const std::string& file) {
    if (peer == "qimgv") return {"qimgv", file};
    if (peer == "nsxiv") return {"nsxiv", "-g", "1280x1000+0+0", file};
    return {"feh", "-g", "1280x1000+0+0", file};
}

// ---------------------------------------------------------------- the viewer in this process

// What the window and the store have of the file, when it did not come whole.
inline std::string describe(LiveViewer& v, const std::string& file, const PicturePtr& old) {
    const PicturePtr p = v.form().Image1.picture();
    const PixelRect k = p ? p->known() : PixelRect{};
    return "the picture did not come whole in 20 s: Image1 " +
           (p ? std::to_string(p->width()) + "x" + std::to_string(p->height()) : std::string("none")) +
           (p == old ? " (the one before)" : "") + ", known " + std::to_string(k.x) + "," + std::to_string(k.y) + " " +
           std::to_string(k.width) + "x" + std::to_string(k.height) + ", store state " +
           std::to_string(int(v.app.viewer().shown.store().state(file))) + ", list index " +
           std::to_string(v.form().FILE2.listIndex());
}

// What is measured on the same file in the viewer's process just before each
// of its opens: "name=ms" fields, space separated.
using BesideOpen = std::function<std::string(const std::string& file)>;

// Child role: FILE2's selection moved to a fresh copy, runs times; prints one
// line per run "first=... whole=... painted=..." and the beside fields.
inline int inProcess(int argc, char** argv, const std::string& original, const std::string& scratch, int runs,
                     const BesideOpen& beside) {
    BenchApplication app(argc, argv);
    LiveViewer::Options o;
    o.width = 0;  // maximised, as the program leaves it
    o.height = 0;
    LiveViewer v(o);
    QWidget& picture = v.widget(v.form().Image1);
    benchApp().watch(&picture);
    for (int run = 0; run < runs; ++run) {
        const std::string file = freshCopy(scratch, original, "in-process");
        const std::string besideText = beside(file);  // the same file in the same process, just before
        v.goTo(folderOf(file));
        ListBox& list = v.form().FILE2;
        if (list.listCount() != 1 || list.listIndex() != -1) die("the ordered list is not the one fresh entry");
        if (v.app.viewer().shown.store().state(file) != PictureState::Empty) die("the store holds the fresh file already");
        settle(300);
        const long before = benchApp().frames();
        const PicturePtr old = v.form().Image1.picture();  // the last run's, or the start-up picture
        const auto t0 = Clock::now();
        list.setListIndex(0);
        std::optional<Clock::time_point> first, whole;
        const auto end = t0 + std::chrono::seconds(20);
        long framesBefore = 0;  // before the turn of the loop that made it whole
        while (!whole && Clock::now() < end) {
            framesBefore = benchApp().frames();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const PicturePtr p = v.form().Image1.picture();
            const bool ours = p && p != old && p->width() == kPhotoWidth && p->height() == kPhotoHeight;
            if (!first && ours && benchApp().frames() > before) {
                QGuiApplication::sync();
                first = Clock::now();
            }
            if (ours && isWhole(*p)) whole = Clock::now();
        }
        if (!first || !whole) die(describe(v, file, old));
        if (v.app.viewer().shown.store().state(file) == PictureState::Empty) die("the store does not know the file by its path");
        // The whole picture's paint: in the same turn of the loop, or the next
        // frame within 300 ms (none: the refined picture was not painted again).
        const auto painted = waitForFrame(framesBefore, 300);
        std::printf("first=%.2f whole=%.2f painted=%.2f %s\n", msBetween(t0, *first), msBetween(t0, *whole),
                    painted ? msBetween(t0, *painted) : NAN, besideText.c_str());
        std::fflush(stdout);
    }
    return 0;
}

struct InProcess {
    std::vector<double> first, whole, painted;
    std::map<std::string, std::vector<double>> beside;  // by field: just before each open, in that process
};

// The in-process child run on the file; besideFields are the names its beside gives.
inline InProcess runInProcess(const std::string& original, const std::string& scratch, int runs,
                              const std::vector<std::string>& besideFields, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--in-process=" + original, "--scratch=" + scratch, "--runs=" + std::to_string(runs)});
    const std::string out = runSelf(extra, 300'000);
    InProcess r;
    std::size_t at = 0;
    while ((at = out.find("first=", at)) != std::string::npos) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        r.first.push_back(field(line, "first"));
        r.whole.push_back(field(line, "whole"));
        r.painted.push_back(field(line, "painted"));
        for (const std::string& name : besideFields) r.beside[name].push_back(field(line, name));
        ++at;
    }
    if (int(r.whole.size()) != runs) die("the in-process child gave " + std::to_string(r.whole.size()) + " runs");
    return r;
}

}  // namespace plix::bench
