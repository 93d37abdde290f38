// The memory of the viewer's own process (build/plix, on its real path: its
// pixels in memory files, put on the screen from them) while it steps through
// a hundred JPEGs of 8000 x 6000 (twelve photos, each a tint of its own,
// copied over the hundred), at two paces:
//
//   person  the next key once every 1.2 s: each whole decode runs to its end
//   fast    the next key as soon as the picture is on screen (read back from
//           the X server at a point of the picture area): most whole decodes
//           are given up for the next
//
// beside qimgv, nsxiv and feh on the same folder, stepped the same way. Each
// viewer runs in a private 1280 x 1024 Xvfb with openbox, pinned with taskset
// to the same cores (--cpus=, 0-3), and gets real key events through XTest;
// the viewers take turns round by round (each round: plix and the peers at
// one pace, then at the other). Measured of each process: VmHWM (the peak
// resident size the kernel kept, memory-file pages it maps included), and the
// peaks of its Rss and Pss sampled from /proc/PID/smaps_rollup every 5 ms
// while stepping (Pss shares a page mapped by the X server too between the
// two). plix's start-up baseline is its resident size with the window up and
// the folder listed, before the first picture.
//
// Last, a tiny GIF of two frames that declares a screen of 9000 x 9000,
// opened in plix: its peak once on show for 3 s.
//
// Goals: at both paces plix's VmHWM ≤ 1.5 x feh's and ≤ baseline + picture +
// budget; the peak at a person's pace within 1.1 x the fast pace's; the GIF's
// peak ≤ baseline + its screen + budget.
//
//   steps_memory_bench [--files=100] [--rounds=1] [--cpus=0-3] [--only=plix,feh,...]
//                      [--paces=person,fast] [--size=8000x6000] [--plix=PATH]
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "peers.h"
#include "support/gif_maker.h"
#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix;
using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kPersonMs = 1200;

// ---------------------------------------------------------------- the process's memory

struct Rollup {
    long rssKiB = 0, pssKiB = 0;
};

Rollup rollupOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Rollup r;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Rss:", 0) == 0) r.rssKiB = std::strtol(line.c_str() + 4, nullptr, 10);
        else if (line.rfind("Pss:", 0) == 0) r.pssKiB = std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return r;
}

// The peaks of the process's Rss and Pss, read every 5 ms on a thread of its
// own while it lives.
class Sampler {
public:
    explicit Sampler(pid_t pid) : thread_([this, pid] {
        while (!stop_.load()) {
            const Rollup r = rollupOf(pid);
            rss_ = std::max(rss_.load(), r.rssKiB);
            pss_ = std::max(pss_.load(), r.pssKiB);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    ~Sampler() { stopNow(); }
    void stopNow() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long rssKiB() const { return rss_.load(); }
    long pssKiB() const { return pss_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> rss_{0}, pss_{0};
    std::thread thread_;
};

// ---------------------------------------------------------------- the viewers

struct Started {
    pid_t pid = -1;
    QPoint probe;           // where the picture is read on the screen
    long baselineKiB = 0;   // plix: with the folder listed, before the first picture
};

std::vector<std::string> pinned(const std::string& cpus, std::vector<std::string> args) {
    args.insert(args.begin(), {"taskset", "-c", cpus});
    return args;
}

struct Stepper {
    std::string name;
    KeySym next;
    std::function<Started(ScreenReader&, const std::string& folder, int count)> start;
};

Started startPeer(ScreenReader& s, const std::vector<std::string>& args, const std::string& home) {
    std::filesystem::create_directories(home);
    Started r;
    r.pid = spawn(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    if (r.pid < 0) die("cannot start " + args[3]);
    const XWindow window = s.windowOf(r.pid, 15000);
    if (!window) die(args[3] + " showed no window");
    const QRect w = s.rectOf(window);
    r.probe = {w.x() + w.width() / 2, w.y() + w.height() / 3};
    if (!settle(s, r.probe, 0, 20000)) die(args[3] + " did not show the first picture");
    return r;
}

// plix started with its saved folder the bench's: the folder listed, its
// first entry picked, the control panel hidden so that the keys go to the
// picture.
Stepper plixViewer(const std::string& binary, const std::string& scratch, const std::string& cpus) {
    return {"plix", XK_Delete, [=](ScreenReader& s, const std::string& folder, int) {
                const std::string config = scratch + "/plix-config";
                std::filesystem::create_directories(config);
                std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folder << "\n";
                Started r;
                r.pid = spawn(pinned(cpus, {"sh", "-c", "cd / && exec \"$0\"", binary}), {"XDG_CONFIG_HOME=" + config});
                const XWindow window = s.windowOf(r.pid, 15000);
                if (!window) die("plix showed no window");
                ::usleep(1'500'000);  // maximised, start-up picture painted
                const QRect w = s.rectOf(window);
                const int menu = 18;  // the menu bar above the client area
                auto at = [&](int x, int y) { s.click(w.x() + x, w.y() + menu + y); };
                r.probe = {w.x() + 900, w.y() + menu + 700};
                at(108, 160);  // "位置読込": the saved folder, which fills the ordered list
                ::usleep(700'000);
                r.baselineKiB = residentKiB(r.pid);
                at(400, 8);  // the ordered list's first entry
                if (!settle(s, r.probe, 0, 20000)) die("plix did not show the first picture");
                at(900, 700);  // the picture: the control panel hides, the window takes the keys
                ::usleep(300'000);
                // The slideshow's toggle selects the plain file list's first
                // entry, as a step's double toggle would the first time: T
                // twice does it first, so that each key steps in the ordered list.
                s.tap(XK_t);
                ::usleep(200'000);
                s.tap(XK_t);
                ::usleep(300'000);
                at(900, 700);  // the control panel back
                ::usleep(300'000);
                at(400, 8);  // the first entry again
                if (!settle(s, r.probe, 0, 20000)) die("plix did not show the first picture again");
                at(900, 700);  // and the panel gone
                ::usleep(300'000);
                return r;
            }};
}

std::vector<Stepper> viewers(const std::string& binary, const std::string& scratch, const std::string& cpus,
                            const std::string& only) {
    std::vector<Stepper> v;
    auto wanted = [&only](const char* name) { return only.empty() || only.find(name) != std::string::npos; };
    if (wanted("plix")) v.push_back(plixViewer(binary, scratch, cpus));
    for (const char* peer : {"qimgv", "nsxiv", "feh"}) {
        if (!wanted(peer)) continue;
        if (!installed(peer)) {
            std::printf("%s is not installed (Debian package %s): left out\n", peer, peer);
            continue;
        }
        const std::string name = peer;
        const KeySym next = name == "nsxiv" ? XK_n : XK_Right;
        v.push_back({name, next, [=](ScreenReader& s, const std::string& folder, int count) {
                         std::vector<std::string> args{name};
                         if (name == "qimgv") {
                             args.push_back(folder + "/p000.jpg");
                         } else {
                             args.insert(args.end(), {"-g", "1280x1000+0+0"});
                             for (const std::string& f : filesOf(folder, count)) args.push_back(f);
                         }
                         return startPeer(s, pinned(cpus, args), scratch + "/" + name + "-home");
                     }});
    }
    return v;
}

// ---------------------------------------------------------------- stepping

struct Stepped {
    long baselineKiB = 0, shownKiB = 0;  // shownKiB: resident with the first picture on show
    long hwmKiB = 0, rssPeakKiB = 0, pssPeakKiB = 0;
    int missed = 0;
    double seconds = 0;
};

Stepped stepThrough(ScreenReader& s, const Stepper& v, const std::string& folder, int count, bool person) {
    Started r = v.start(s, folder, count);
    Stepped out;
    out.shownKiB = residentKiB(r.pid);
    out.baselineKiB = r.baselineKiB ? r.baselineKiB : out.shownKiB;
    Sampler sampler(r.pid);
    const auto t0 = Clock::now();
    auto last = t0;
    for (int i = 1; i < count; ++i) {
        if (person) std::this_thread::sleep_until(last + std::chrono::milliseconds(kPersonMs));
        last = Clock::now();
        s.tap(v.next);
        if (!settle(s, r.probe, i % kTints, person ? kPersonMs * 8 : 20000, 0)) ++out.missed;
    }
    if (person) std::this_thread::sleep_until(last + std::chrono::milliseconds(kPersonMs));  // the last one decoded whole
    out.seconds = msBetween(t0, Clock::now()) / 1000;
    sampler.stopNow();
    out.hwmKiB = statusKiB(r.pid, "VmHWM");
    out.rssPeakKiB = sampler.rssKiB();
    out.pssPeakKiB = sampler.pssKiB();
    stopChild(r.pid);
    return out;
}

// plix on a folder holding a tiny GIF that declares a large screen: its peak
// once on show for 3 s.
void largeScreenGif(ScreenReader& s, const std::string& binary, const std::string& scratch, const std::string& cpus) {
    constexpr int kSide = 9000;
    const std::string folder = scratch + "/gif";
    std::filesystem::create_directories(folder);
    test::GifRecipe g;
    g.width = g.height = kSide;
    g.loops = 0;
    for (int i = 0; i < 2; ++i) {
        test::GifFrame frame;
        frame.width = frame.height = 1;
        frame.pixels = {std::uint8_t(i + 1)};
        g.frames.push_back(frame);
    }
    const std::vector<std::uint8_t> gif = test::makeGif(g);
    std::ofstream(folder + "/screen.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    const std::string config = scratch + "/plix-config-gif";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folder << "\n";
    const pid_t pid = spawn(pinned(cpus, {"sh", "-c", "cd / && exec \"$0\"", binary}), {"XDG_CONFIG_HOME=" + config});
    const XWindow window = s.windowOf(pid, 15000);
    if (!window) die("plix showed no window");
    ::usleep(1'500'000);
    const QRect w = s.rectOf(window);
    auto at = [&](int x, int y) { s.click(w.x() + x, w.y() + 18 + y); };
    at(108, 160);
    ::usleep(700'000);
    const long baseline = residentKiB(pid);
    at(400, 8);
    ::usleep(3'000'000);
    const long hwm = statusKiB(pid, "VmHWM");
    stopChild(pid);
    const double bound = double(baseline) * 1024 + double(kSide) * kSide * 4 + double(kReadAheadBytes);
    std::printf("\na GIF of %zu bytes declaring %d x %d: plix baseline %.1f MiB, peak (VmHWM) %.1f MiB; baseline + its "
                "screen + budget = %.1f MiB: %s\n",
                gif.size(), kSide, kSide, double(baseline) / 1024, double(hwm) / 1024, bound / kMiB,
                double(hwm) * 1024 <= bound ? "within" : "OVER");
}

// ---------------------------------------------------------------- the report

struct PaceFigures {
    std::vector<Stepped> runs;
    double median(long Stepped::*field) const {
        std::vector<double> v;
        for (const Stepped& s : runs) v.push_back(double(s.*field) / 1024);
        return plix::bench::median(v);
    }
};

using PaceKey = std::pair<std::string, bool>;  // viewer, person's pace

void report(const std::vector<Stepper>& all, const std::map<PaceKey, PaceFigures>& figures, int count, int width, int height) {
    const double picture = double(width) * height * 4 / kMiB;
    std::printf("\n%d pictures of %d x %d (%.1f MiB each), medians over the rounds, MiB\n", count, width, height, picture);
    std::printf("%-8s %-7s %9s %9s %9s %9s %9s %7s %9s\n", "viewer", "pace", "baseline", "shown", "VmHWM", "Rss peak",
                "Pss peak", "missed", "seconds");
    for (const bool person : {true, false})
        for (const Stepper& v : all) {
            auto it = figures.find({v.name, person});
            if (it == figures.end() || it->second.runs.empty()) continue;
            const PaceFigures& f = it->second;
            int missed = 0;
            double seconds = 0;
            for (const Stepped& s : f.runs) {
                missed += s.missed;
                seconds += s.seconds / double(f.runs.size());
            }
            std::printf("%-8s %-7s %9.1f %9.1f %9.1f %9.1f %9.1f %7d %9.1f\n", v.name.c_str(), person ? "1.2 s" : "fast",
                        f.median(&Stepped::baselineKiB), f.median(&Stepped::shownKiB), f.median(&Stepped::hwmKiB),
                        f.median(&Stepped::rssPeakKiB), f.median(&Stepped::pssPeakKiB), missed, seconds);
        }
    auto at = [&figures](const std::string& name, bool person, long Stepped::*field) {
        auto it = figures.find({name, person});
        return it == figures.end() || it->second.runs.empty() ? NAN : it->second.median(field);
    };
    for (const bool person : {true, false}) {
        const double hwm = at("plix", person, &Stepped::hwmKiB), feh = at("feh", person, &Stepped::hwmKiB);
        if (std::isnan(hwm)) continue;
        const double bound = at("plix", person, &Stepped::baselineKiB) + picture + double(kReadAheadBytes) / kMiB;
        std::printf("plix at %s: VmHWM %.1f MiB; baseline + picture + budget %.1f MiB: %s", person ? "1.2 s a step" : "the fast pace",
                    hwm, bound, hwm <= bound ? "within" : "OVER");
        if (!std::isnan(feh))
            std::printf("; 1.5 x feh's %.1f MiB = %.1f MiB: %s", feh, 1.5 * feh, verdict(hwm, 1.5 * feh));
        std::printf("\n");
    }
    const double slow = at("plix", true, &Stepped::hwmKiB), fast = at("plix", false, &Stepped::hwmKiB);
    if (!std::isnan(slow) && !std::isnan(fast))
        std::printf("plix's peak at 1.2 s a step / at the fast pace: %.3f (goal <= 1.1): %s\n", slow / fast,
                    verdict(slow / fast, 1.1));
}

}  // namespace

int main(int argc, char** argv) {
    const int count = std::stoi(option(argc, argv, "files", "100"));
    const int rounds = std::stoi(option(argc, argv, "rounds", "1"));
    const std::string cpus = option(argc, argv, "cpus", "0-3");
    const std::string only = option(argc, argv, "only", "");
    const std::string paces = option(argc, argv, "paces", "person,fast");
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    int width = 8000, height = 6000;
    if (std::sscanf(option(argc, argv, "size", "8000x6000").c_str(), "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0)
        die("--size=WxH");
    if (count < 2) die("--files= takes 2 or more");

    TempDir dir("steps-memory-bench");
    const std::string folder = dir.path() + "/pictures";
    {
        QCoreApplication app(argc, argv);  // for the JPEG writer's plug-in
        std::vector<std::string> originals;
        for (int t = 0; t < kTints; ++t) {
            originals.push_back(dir.path() + "/tint" + std::to_string(t) + ".src");
            writeJpeg(originals.back(), tinted(t, unsigned(400 + t), width, height));
        }
        makeFolder(folder, count, originals);
        for (const std::string& o : originals) std::filesystem::remove(o);
    }
    std::printf("load average before: %s; viewers pinned to cpus %s\n", loadAverage().c_str(), cpus.c_str());
    std::fflush(stdout);
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    const std::vector<Stepper> all = viewers(binary, dir.path(), cpus, only);
    std::map<PaceKey, PaceFigures> figures;
    for (int round = 0; round < rounds; ++round)
        for (const bool person : {true, false}) {
            if (paces.find(person ? "person" : "fast") == std::string::npos) continue;
            for (const Stepper& v : all) {
                const Stepped s = stepThrough(screen, v, folder, count, person);
                std::printf("round %d, %s, %s: VmHWM %.1f MiB, Rss peak %.1f MiB, Pss peak %.1f MiB, missed %d, "
                            "%.1f s; load %s\n",
                            round + 1, v.name.c_str(), person ? "1.2 s a step" : "fast", double(s.hwmKiB) / 1024,
                            double(s.rssPeakKiB) / 1024, double(s.pssPeakKiB) / 1024, s.missed, s.seconds,
                            loadAverage().c_str());
                std::fflush(stdout);
                figures[{v.name, person}].runs.push_back(s);
            }
        }
    report(all, figures, count, width, height);
    if (only.empty() || only.find("plix") != std::string::npos) largeScreenGif(screen, binary, dir.path(), cpus);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
