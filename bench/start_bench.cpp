// Start -> first paint: the viewer (build/plix) beside a bare Qt Widgets
// window (bare_window: an application, a maximised QMainWindow, nothing else),
// each started as a fresh process in one private 1280 x 1024 Xvfb with
// openbox, pinned to the same cores (taskset), in turns: round by round, the
// order swapped every round. The time runs from just before the process is
// started to the first time the server's screen shows the program's first
// frame at every probe (blocks of 8 x 8 pixels at five places inside the
// maximised window: in the viewer's, its start-up picture, its folder list's
// entries, its panel and the empty area; read back from the X server, each as it shows once the
// program has settled: learnt from a start of each before the rounds, and
// checked to differ from the empty screen). A frame counts only once it shows
// what the program settles on there: a frame with anything else (another
// place's pixels, a half-drawn window) does not.
//
// Plain program: bench/start_bench [--runs=15] [--cpus=0-3] [--plix=PATH] [--bare=PATH]
// [--other=PATH,...] (other builds of the viewer, measured in the same rounds)
// Medians of the runs; goal: the viewer <= 1.0 x the bare window.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif
#ifndef PLIX_BARE_WINDOW
#define PLIX_BARE_WINDOW "bare_window"
#endif

using namespace plix;
using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
// Inside the maximised window of either program: in the viewer's, the
// start-up picture, the folder list's second entry (the first below the
// root), the panel beside the picture, the empty middle and far corner.
const std::vector<QPoint> kProbes{{237, 147}, {62, 125}, {520, 100}, {640, 512}, {1180, 900}};

struct Program {
    std::string name;
    std::vector<std::string> args;  // started from /, on a settings folder of its own
    std::vector<long> settled;      // what each probe shows once the program has settled
    std::vector<double> ms;
};

bool near(long a, long b) {
    if (a < 0 || b < 0) return false;
    for (int shift : {0, 8, 16})
        if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > 6) return false;
    return true;
}

std::vector<long> readProbes(ScreenReader& s) {
    std::vector<long> out;
    for (QPoint p : kProbes) out.push_back(s.blockAt(p.x(), p.y()));
    return out;
}

bool shows(ScreenReader& s, const std::vector<long>& wanted) {
    for (std::size_t i = 0; i < kProbes.size(); ++i)
        if (!near(s.blockAt(kProbes[i].x(), kProbes[i].y()), wanted[i])) return false;
    return true;
}

pid_t start(const Program& p, const std::string& cpus, const std::string& config) {
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    std::vector<std::string> args{"sh", "-c", "cd / && exec taskset -c \"$0\" \"$@\"", cpus};
    args.insert(args.end(), p.args.begin(), p.args.end());
    const pid_t pid = spawn(args, {"XDG_CONFIG_HOME=" + config, "HOME=" + config});
    if (pid < 0) die("cannot start " + p.name);
    return pid;
}

// Stops the program and waits for its window to leave the screen.
void stopAndClear(ScreenReader& s, pid_t pid, const std::vector<long>& empty) {
    stopChild(pid);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && !shows(s, empty)) ::usleep(2000);
    ::usleep(200'000);
}

// A start with time to settle: what the probes show then, checked to hold and
// to differ from the empty screen.
void learn(ScreenReader& s, Program& p, const std::string& cpus, const std::string& config,
           const std::vector<long>& empty) {
    const pid_t pid = start(p, cpus, config);
    ::usleep(2'500'000);
    p.settled = readProbes(s);
    ::usleep(500'000);
    const std::vector<long> again = readProbes(s);
    stopAndClear(s, pid, empty);
    for (std::size_t i = 0; i < kProbes.size(); ++i) {
        if (!near(p.settled[i], again[i]))
            die(p.name + " does not hold still at probe " + std::to_string(i));
        if (near(p.settled[i], empty[i]))
            die(p.name + " shows the empty screen's colour at probe " + std::to_string(i));
    }
}

double measure(ScreenReader& s, const Program& p, const std::string& cpus, const std::string& config,
               const std::vector<long>& empty) {
    const auto t0 = Clock::now();
    const pid_t pid = start(p, cpus, config);
    const auto end = t0 + std::chrono::seconds(15);
    double ms = NAN;
    while (Clock::now() < end) {
        if (shows(s, p.settled)) {
            ms = msBetween(t0, Clock::now());
            break;
        }
        ::usleep(250);
    }
    stopAndClear(s, pid, empty);
    return ms;
}

std::string runsText(const std::vector<double>& v) {
    std::string out;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, "%s%.1f", out.empty() ? "" : " ", x);
        out += buf;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "15"));
    const std::string cpus = option(argc, argv, "cpus", "0-3");
    std::vector<Program> programs{{"plix", {option(argc, argv, "plix", PLIX_BINARY)}, {}, {}},
                                  {"bare Qt window", {option(argc, argv, "bare", PLIX_BARE_WINDOW)}, {}, {}}};
    // Other builds of the viewer in the same rounds (from before a change), comma-separated.
    std::stringstream others(option(argc, argv, "other", ""));
    for (std::string path; std::getline(others, path, ',');)
        if (!path.empty()) programs.push_back({"other " + std::to_string(programs.size() - 1), {path}, {}, {}});

    TempDir dir("start-bench");
    const std::string config = dir.path() + "/config";
    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    ::usleep(300'000);
    const std::vector<long> empty = readProbes(screen);
    for (Program& p : programs) learn(screen, p, cpus, config, empty);

    for (int round = 0; round < runs; ++round) {
        // Each round in another order, so that no program always follows the same one.
        std::vector<Program*> order;
        for (std::size_t i = 0; i < programs.size(); ++i)
            order.push_back(&programs[(i + std::size_t(round)) % programs.size()]);
        if (round % 2) std::reverse(order.begin(), order.end());
        for (Program* p : order) p->ms.push_back(measure(screen, *p, cpus, config, empty));
    }
    std::printf("start -> first paint seen by the server, %d rounds in turns, pinned to cores %s:\n", runs,
                cpus.c_str());
    for (const Program& p : programs)
        std::printf("  %-16s median %6.1f ms  p25 %6.1f  p75 %6.1f  [%s]\n", p.name.c_str(), median(p.ms),
                    percentile(p.ms, 25), percentile(p.ms, 75), runsText(p.ms).c_str());
    const double bare = median(programs[1].ms);
    const double ratio = median(programs[0].ms) / bare;
    std::printf("plix / bare: %.2f x (goal <= 1.0 x: %s)\n", ratio, verdict(ratio, 1.0));
    for (std::size_t i = 2; i < programs.size(); ++i)
        std::printf("%s (%s) / bare: %.2f x\n", programs[i].name.c_str(), programs[i].args[0].c_str(),
                    median(programs[i].ms) / bare);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
