// The viewer on native Wayland, beside qimgv in the same compositor in the
// same run: a private sway (headless, pixman, one 1280 x 1024 output making up
// to --refresh= (1000) frames a second: a screen copy asked makes a frame, and
// at 60 Hz that frame would hold the viewer's next one back), each
// viewer a native Wayland client started as a child, real keys and clicks
// through the compositor's virtual keyboard and pointer, and the screen read
// back from the compositor's frames until the right picture shows and holds
// still (wayland_screen.h; the same method as peers_bench on X11).
//
//   step          the next-picture key once every 1.2 s (time for the pictures
//                 ahead to be read ahead), 23 keys over 24 JPEGs of 4000 x 3000
//                 in twelve tints (each tint twice): key -> the frame that
//                 first showed the next picture's tint (the compositor's time
//                 of that frame), held 40 ms; the series starts with the first
//                 key after the picture was picked in the ordered list (qimgv
//                 is started on it). The viewers take turns, --rounds= times.
//   first screenful  a 12-megapixel baseline JPEG never opened: a fresh copy
//                 under a name never listed, in a fresh viewer process that
//                 lists its folder; a click on its entry in the ordered list
//                 -> the far corner of the picture area shows its tint in a
//                 frame of the compositor; djpeg's whole decode of the same
//                 file to /dev/null just before each open.
//
// Plain program: bench/wayland_peers_bench [--rounds=2] [--runs=7] [--only=plix,qimgv]
// [--plix=PATH] [--plix-key=KP_0] [--refresh=1000] [--first=0] [--step=0] [--plix-env=WAYLAND_DEBUG=1
// --plix-log=FILE]. sway refuses to
// run as root: started as root, the program runs itself as user nobody (sway,
// the viewers and the probe alike) from copies of itself and of the viewer
// under /tmp, which nobody can read.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "bench_window.h"
#include "peers.h"
#include "wayland_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kMenu = 18;  // the viewer's menu bar, above its client area's layout
constexpr int kStepped = 2 * kTints;

// ---------------------------------------------------------------- as nobody

// Runs this program again as nobody from copies nobody can read, and gives
// its exit status.
int asNobody(int argc, char** argv, const std::string& binary) {
    std::string tmpl = "/tmp/plix-wayland-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) die("cannot make a folder for the copies");
    const std::string dir = tmpl;
    const int cleanup = Cleanups::get().add([dir] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    ::chmod(dir.c_str(), 0755);
    const std::string self = dir + "/wayland_peers_bench", viewer = dir + "/plix";
    copyFile("/proc/self/exe", self);
    copyFile(binary, viewer);
    ::chmod(self.c_str(), 0755);
    ::chmod(viewer.c_str(), 0755);
    std::vector<std::string> args{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                  "--pdeathsig", "TERM", "env", "-i", "HOME=/nonexistent",
                                  "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", self, "--plix=" + viewer};
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--plix=", 0) != 0) args.push_back(argv[i]);
    std::printf("as root: running as nobody from %s\n", dir.c_str());
    std::fflush(stdout);
    const pid_t pid = spawn(args, {}, false);
    if (pid < 0) die("cannot start setpriv");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Cleanups::get().runAll();
    Cleanups::get().remove(cleanup);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// ---------------------------------------------------------------- the viewers

struct Run {
    pid_t pid = -1;
    QRect window;
    QPoint probe;  // where the picture is read on the screen
};

struct Viewer {
    std::string name;
    std::string next;  // the keysym that steps to the next picture
    std::function<Run(WaylandScreen&, const std::string& folder)> start;
};

std::vector<std::string> homeEnv(const std::string& home) {
    std::filesystem::create_directories(home);
    return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"};
}

// --plix-env=NAME=VALUE (WAYLAND_DEBUG=1) given to the viewer, its error
// output appended to --plix-log=FILE: to see where a step's time goes.
std::string gPlixEnv, gPlixLog;

Run startPlix(const std::string& binary, const std::string& scratch, const std::string& folder) {
    const std::string config = scratch + "/plix-config";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folder << "\n";
    Run r;
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + config};
    if (!gPlixEnv.empty()) env.push_back(gPlixEnv);
    r.pid = gPlixLog.empty() ? spawn({"sh", "-c", "cd / && exec \"$0\"", binary}, env)
                             : spawn({"sh", "-c", "cd / && exec \"$0\" 2>>\"$1\"", binary, gPlixLog}, env);
    r.window = Sway::windowOf(r.pid, 15000);
    if (r.window.isEmpty()) die("plix showed no window");
    return r;
}

// Clicks at (x, y) of the viewer's layout (below its menu bar).
void at(WaylandScreen& s, const Run& r, int x, int y) { s.click(r.window.x() + x, r.window.y() + kMenu + y); }

Viewer plixViewer(const std::string& binary, const std::string& scratch, const std::string& key) {
    return {"plix", key, [binary, scratch](WaylandScreen& s, const std::string& folder) {
                Run r = startPlix(binary, scratch, folder);
                ::usleep(1'500'000);  // maximised, start-up picture painted
                r.probe = {r.window.x() + 900, r.window.y() + kMenu + 700};
                at(s, r, 108, 160);  // "位置読込": the saved folder, which fills the ordered list
                ::usleep(500'000);
                at(s, r, 400, 8);  // the ordered list's first entry
                if (!settle(s, r.probe, 0, 10000)) die("plix did not show the first picture");
                at(s, r, 900, 700);  // the picture: the control panel hides, the window takes the keys
                ::usleep(300'000);
                // The slideshow's toggle selects the plain file list's first entry (the
                // picture on show, the lists being in the same order), as a step's double
                // toggle would the first time: T twice does it before the pick, so that
                // the first key after the pick steps in the ordered list alone.
                s.tap("t");
                ::usleep(200'000);
                s.tap("t");
                ::usleep(300'000);
                at(s, r, 900, 700);  // the picture: the control panel comes back
                ::usleep(300'000);
                at(s, r, 400, 8);  // the ordered list's first entry again: the open whose first step is measured
                ::usleep(300'000);
                at(s, r, 900, 700);  // and the control panel goes
                ::usleep(300'000);
                return r;
            }};
}

Viewer qimgvViewer(const std::string& scratch) {
    return {"qimgv", "Right", [scratch](WaylandScreen& s, const std::string& folder) {
                Run r;
                r.pid = spawn({"qimgv", folder + "/p000.jpg"}, homeEnv(scratch + "/qimgv-home"));
                if (r.pid < 0) die("cannot start qimgv");
                r.window = Sway::windowOf(r.pid, 15000);
                if (r.window.isEmpty()) die("qimgv showed no window");
                r.probe = {r.window.x() + r.window.width() / 2, r.window.y() + r.window.height() / 3};
                if (!settle(s, r.probe, 0, 10000)) die("qimgv did not show the first picture");
                return r;
            }};
}

// ---------------------------------------------------------------- the step

struct Steps {
    std::vector<double> each, first;  // every key, in order; the first key of each series
    int missed = 0;
};

// The next key once every 1.2 s through the 24 pictures, from the one the
// viewer opened: the first key is the first step after that open.
void stepping(WaylandScreen& s, const Viewer& v, const std::string& folder, Steps& out) {
    Run r = v.start(s, folder);
    const std::size_t before = out.each.size();
    for (int i = 1; i < kStepped; ++i) {
        ::usleep(1'200'000);
        s.arm(r.probe);
        const auto t0 = s.tap(v.next);
        if (auto shown = settle(s, r.probe, i % kTints, 5000)) {
            out.each.push_back(msBetween(t0, *shown));
            if (i == 1) out.first.push_back(out.each.back());
        } else {
            ++out.missed;
        }
    }
    stopChild(r.pid);
    const std::vector<double> these(out.each.begin() + long(before), out.each.end());
    std::printf("  %s: median %.1f ms, p95 %.1f ms over %zu keys [%s]\n", v.name.c_str(), percentile(these, 50),
                percentile(these, 95), these.size(), runsText(these, 1).c_str());
}

void reportSteps(const std::vector<std::pair<std::string, Steps>>& all) {
    std::printf("\nnext key -> the frame showing the next picture (4000 x 3000, read ahead)\n");
    std::printf("%-8s %6s %10s %10s %10s %10s %7s\n", "viewer", "keys", "median", "p95", "largest", "first", "missed");
    for (const auto& [name, st] : all)
        std::printf("%-8s %6zu %8.1fms %8.1fms %8.1fms %8.1fms %7d\n", name.c_str(), st.each.size(),
                    percentile(st.each, 50), percentile(st.each, 95),
                    st.each.empty() ? NAN : *std::max_element(st.each.begin(), st.each.end()), median(st.first),
                    st.missed);
    for (const auto& [name, st] : all)
        std::printf("%-8s each key, ms: %s\n", name.c_str(), runsText(st.each, 1).c_str());
    const Steps* ours = nullptr;
    const Steps* qimgv = nullptr;
    for (const auto& [name, st] : all) {
        if (name == "plix") ours = &st;
        if (name == "qimgv") qimgv = &st;
    }
    if (!ours || !qimgv) return;
    const double m = percentile(ours->each, 50), p = percentile(ours->each, 95);
    const double qm = percentile(qimgv->each, 50), qp = percentile(qimgv->each, 95);
    std::printf("plix: median %.1f ms (goal <= 0.15 x qimgv's %.1f = %.1f ms: %s; %.3f x), p95 %.1f ms "
                "(goal <= 0.3 x qimgv's %.1f = %.1f ms: %s; %.3f x), first keys included\n",
                m, qm, 0.15 * qm, verdict(m, 0.15 * qm), m / qm, p, qp, 0.3 * qp, verdict(p, 0.3 * qp), p / qp);
}

// ---------------------------------------------------------------- the first view

struct FirstView {
    double ms = NAN;
    long readBeforeClick = 0;  // bytes the process read between its window and the click
};

// A fresh viewer showing the file's folder; the click on its entry -> the tint
// in the picture area's far corner (the last of the first screenful a baseline
// decode reaches).
FirstView plixFirstView(WaylandScreen& s, const std::string& binary, const std::string& scratch,
                        const std::string& file, int tint) {
    Run r = startPlix(binary, scratch, folderOf(file));
    ::usleep(1'500'000);  // maximised, start-up picture painted
    const long read0 = rcharOf(r.pid);
    const QPoint probe{r.window.right() - 60, r.window.bottom() - 60};
    if (s.tintAt(probe) == tint) die("the start-up window already shows the tint");
    at(s, r, 108, 160);  // "位置読込": the saved folder, which fills the ordered list
    ::usleep(700'000);
    FirstView out;
    out.readBeforeClick = rcharOf(r.pid) - read0;
    s.arm(probe);
    const auto t0 = s.click(r.window.x() + 400, r.window.y() + kMenu + 8);  // its first (and only) entry
    if (auto shown = settle(s, probe, tint, 10000, 0)) out.ms = msBetween(t0, *shown);
    stopChild(r.pid);
    return out;
}

void firstViews(WaylandScreen& s, const std::string& binary, const std::string& scratch, int runs) {
    const std::string original = scratch + "/baseline.src";
    const int tint = 0;
    writeJpeg(original, tinted(tint, 301u));  // as first_view_bench's baseline photo
    std::vector<double> first, djpeg;
    long readMax = 0;
    for (int i = 0; i < runs; ++i) {
        const std::string file = freshCopy(scratch, original, "first");
        djpeg.push_back(djpegMs(file));  // same load, just before
        const FirstView v = plixFirstView(s, binary, scratch, file, tint);
        if (std::isnan(v.ms)) die("plix did not show " + file);
        first.push_back(v.ms);
        readMax = std::max(readMax, v.readBeforeClick);
    }
    const double f = median(first), d = median(djpeg);
    std::printf("\nbaseline 4000 x 3000 never opened (%.1f MB), medians of %d runs:\n",
                double(std::filesystem::file_size(original)) / 1e6, runs);
    std::printf("  plix click -> first screenful in a frame  %7.1f ms  [%s]\n", f, runsText(first, 1).c_str());
    std::printf("    (read by plix between its window and the click: at most %ld KB)\n", readMax / 1024);
    std::printf("  djpeg whole to /dev/null                  %7.1f ms  [%s]\n", d, runsText(djpeg, 1).c_str());
    std::printf("  first screenful / djpeg  %.3f  (goal <= 0.35): %s\n", f / d, verdict(f / d, 0.35));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    if (::geteuid() == 0) return asNobody(argc, argv, binary);
    QCoreApplication app(argc, argv);  // for the JPEG writer's plug-in
    const std::string only = option(argc, argv, "only", "");
    const int rounds = std::stoi(option(argc, argv, "rounds", "2"));
    const int runs = std::stoi(option(argc, argv, "runs", "7"));
    const bool doStep = option(argc, argv, "step", "1") != "0";
    const bool doFirst = option(argc, argv, "first", "1") != "0";
    const std::string plixKey = option(argc, argv, "plix-key", "KP_0");
    const int refresh = std::stoi(option(argc, argv, "refresh", "1000"));
    gPlixEnv = option(argc, argv, "plix-env", "");
    gPlixLog = option(argc, argv, "plix-log", "");
    auto wanted = [&](const std::string& name) { return only.empty() || only.find(name) != std::string::npos; };

    TempDir dir("wayland-peers-bench");
    // The viewers' caches (fonts) kept over the run, as a desktop keeps them.
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    std::vector<std::string> originals;
    const std::string stepped = dir.file("stepped");
    if (doStep) {
        for (int i = 0; i < kTints; ++i) {
            originals.push_back(dir.file("tint" + std::to_string(i) + ".src"));
            writeJpeg(originals.back(), tinted(i, 101u + unsigned(i)));
        }
        makeFolder(stepped, kStepped, originals);
        std::printf("made 12 tints of 4000 x 3000 (%.1f MB each), a folder of %d\n",
                    double(std::filesystem::file_size(originals[0])) / 1e6, kStepped);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ::sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("load average before: %s; on %d cores\n", loadAverage().c_str(), CPU_COUNT(&cpus));

    Sway sway;
    sway.start(kScreenW, kScreenH, refresh);
    WaylandScreen screen;
    std::printf("sway on %s, output %d x %d at %.3f Hz; plix's next key %s\n", sway.socket().c_str(), screen.width(),
                screen.height(), screen.refreshMHz() / 1000.0, plixKey.c_str());

    if (doStep) {
        std::vector<Viewer> viewers;
        if (wanted("plix")) viewers.push_back(plixViewer(binary, dir.path(), plixKey));
        if (wanted("qimgv")) {
            if (installed("qimgv")) viewers.push_back(qimgvViewer(dir.path()));
            else std::printf("qimgv is not installed (Debian package qimgv): left out\n");
        }
        std::vector<std::pair<std::string, Steps>> all;
        for (const Viewer& v : viewers) all.push_back({v.name, {}});
        for (int round = 0; round < rounds; ++round)
            for (std::size_t i = 0; i < viewers.size(); ++i) {
                std::printf("round %d: %s ...\n", round + 1, viewers[i].name.c_str());
                std::fflush(stdout);
                stepping(screen, viewers[i], stepped, all[i].second);
            }
        reportSteps(all);
        std::fflush(stdout);
    }
    if (doFirst && wanted("plix")) firstViews(screen, binary, dir.path(), runs);
    if (screen.unsaneTimes())
        std::printf("(%d frames came with a time off the monotonic clock: their arrival taken instead)\n",
                    screen.unsaneTimes());
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
