#pragma once
// What the benchmarks of the real window share (bench_window.cpp, built once): a display to open it on (a
// private Xvfb, or Qt's offscreen platform), photo-like JPEGs written on the
// fly into a temporary folder, the viewer put together as the program puts
// it together, and a watch on when a widget's paint has reached the screen.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QImageWriter>
#include <QMainWindow>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "qt/real_services.h"
#include "qt/widgets/qt_binding.h"
#include "support/fakes.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

extern char** environ;

namespace plix::bench {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b);

// The figures of the runs one after the other, `decimals` after the point.
std::string runsText(const std::vector<double>& v, int decimals);

// Clean-ups run when a benchmark gives up (die) or is interrupted: the
// private X server stopped, temporary folders removed.
class Cleanups {
public:
    static Cleanups& get() {
        static Cleanups c;
        return c;
    }
    int add(std::function<void()> f) {
        actions_.emplace_back(++last_, std::move(f));
        return last_;
    }
    void remove(int id) {
        actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [id](const auto& a) { return a.first == id; }),
                       actions_.end());
    }
    void runAll() {
        while (!actions_.empty()) {
            auto f = std::move(actions_.back().second);
            actions_.pop_back();
            f();
        }
    }

private:
    Cleanups() {
        struct sigaction sa{};
        sa.sa_handler = [](int sig) {
            // The benchmark is waiting in the event loop or for a child.
            get().runAll();
            std::signal(sig, SIG_DFL);
            std::raise(sig);
        };
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    std::vector<std::pair<int, std::function<void()>>> actions_;
    int last_ = 0;
};

[[noreturn]] void die(const std::string& why);

// ---------------------------------------------------------------- Files

// The tests' temporary folder, which a benchmark must have, and which goes
// also when the benchmark dies or is stopped.
class TempDir : public test::TempDir {
public:
    explicit TempDir(const char* tag) : test::TempDir(tag) {
        if (path().empty()) die("cannot make a temporary folder");
        cleanup_ = Cleanups::get().add([path = path()] {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        });
    }
    ~TempDir() { Cleanups::get().remove(cleanup_); }  // the folder goes with the base
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

private:
    int cleanup_ = 0;
};

// Gradients, soft rings and noise: something like a photo to the JPEG coder,
// not flat colour. The seed shifts the rings and the noise, so pictures made
// with different seeds differ everywhere.
QImage photoLike(int w, int h, unsigned seed = 12345);

// A baseline (not progressive, not optimised) JPEG.
void writeJpeg(const std::string& path, const QImage& image, int quality = 90);

void copyFile(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- Processes

// Starts a program (looked up in PATH) with the environment given on top of
// this process's; its output goes to /dev/null unless quiet is false
// (test::spawnProcess, quiet by default).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}, bool quiet = true);

// Waits for a child up to timeoutMs; true when it was reaped.
bool reap(pid_t pid, int timeoutMs, int* status = nullptr);

// TERM, then KILL when it lingers; always reaped.
void stopChild(pid_t pid);

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char* key);

// The peak resident size (VmHWM) becomes the present one.
void resetPeak();

// Starts this very program again with args, its standard output on a pipe
// whose reading end goes to `out`; the child's pid, or -1.
pid_t spawnSelf(std::vector<std::string> args, int& out);

// Runs this very program again with args (a child role the program knows),
// and gives what it printed; dies when it fails or outlasts timeoutMs.
std::string runSelf(std::vector<std::string> args, int timeoutMs);

// The number after "key=" in a child's line of figures.
double field(const std::string& line, const std::string& key);

// A private X server on a display Xvfb picks itself, with openbox on it when
// asked; both are stopped and reaped when this goes.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    void start(int width, int height, bool windowManager);

    void stop();

    const std::string& display() const { return display_; }
    pid_t serverPid() const { return server_; }
    pid_t wmPid() const { return wm_; }

private:
    // openbox is up once the root window names a supporting window manager.
    void waitForWindowManager();

    pid_t server_ = -1, wm_ = -1;
    std::string display_;
    int cleanup_ = 0;
};

// The display for the window: --platform=xvfb (the default: a private Xvfb of
// 1920 x 1080, no window manager), --platform=offscreen (Qt's offscreen
// platform), or --platform=display (the DISPLAY already set). The option is
// taken out of argv. Returns what was chosen.
std::string choosePlatform(int& argc, char** argv, XServer& x);

// ---------------------------------------------------------------- Paints

// The application, noting the frames that painted the watched widget: a
// frame ends with the update (paint and flush) that painted it, or with its
// paint when it was painted outside an update.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    void watch(const QWidget* w) { watched_ = w; }
    // Frames that showed the watched widget, and when the last one ended.
    long frames() const { return frames_; }
    Clock::time_point lastFrame() const { return lastFrame_; }
    // Time inside the watched widget's last paint event.
    double lastPaintMs() const { return lastPaintMs_; }
    std::function<void()> onFrame;  // after each such frame

    bool notify(QObject* receiver, QEvent* e) override;

private:
    void frameDone(Clock::time_point t);
    const QWidget* watched_ = nullptr;
    int updateDepth_ = 0;
    bool pending_ = false;
    long frames_ = 0;
    Clock::time_point lastFrame_;
    double lastPaintMs_ = 0;
};

BenchApplication& benchApp();

// Runs the event loop until the watched widget has been painted in a frame
// after frame number `after`, then waits for the window system to have
// taken the frame (on X11 a round trip: the server has copied it to the
// screen). The time then, or none on timeout.
std::optional<Clock::time_point> waitForFrame(long after, int timeoutMs = 10'000);

// Runs the event loop for a while.
void settle(int ms);

// Runs the event loop until `done` holds; gives up after 30 s, naming `what`.
void runUntil(const std::function<bool()>& done, const std::string& what);

// ---------------------------------------------------------------- The viewer

// "window 1920x1080, picture widget 1920x1058": for the benchmarks' labels.
std::string sizeText(const QWidget& w);


// The viewer as the program puts it together, on the program's real services
// (real_services.h: the file system, the settings worker, the decoder, the
// clipboard, the text metrics and the timers on the event loop), with the
// settings kept in memory so a run leaves no trace, an exit that leaves the
// benchmark running, and every picture painted through Qt's painter: these
// benchmarks tell a frame by the picture view's paint events (the screen copy
// is measured with the program itself, by peers_bench and first_view_bench).
// The window
// is shown and given the outer size asked for (0 x 0: left maximised, as the
// program does). A benchmark may hand in its own scheduler or loader (wrapping
// the real ones) and another read-ahead budget.
struct LiveViewer {
    struct Options {
        int width = 1920, height = 1080;
        IScheduler* scheduler = nullptr;
        IPictureLoader* loader = nullptr;  // decodes the files; the viewer's own when none
        std::size_t readAheadBytes = kReadAheadBytes;  // 0: nothing is decoded ahead
    };
    LiveViewer() : LiveViewer(Options{}) {}
    explicit LiveViewer(Options o);
    Form1& form() { return app.form(); }
    // Dir1 to the folder, the event loop run until the folder list is there and
    // both lists are filled (the folder, and newest first the times, are read
    // on the file workers); dies after timeoutMs.
    void goTo(const std::string& folder, int timeoutMs = 60'000);
    QWidget& widget(const Control& c);

    // The settings as the worker keeps them, in memory.
    test::MemorySettingsStore settingsStore;
    test::FakeExit exit;
    qt::RealServices real;
    IPictureLoader& loader;
    App app;
    qt::WindowBinding window;
};

// Rough load of the machine, for the report beside the figures.
std::string loadAverage();

// The main of a Google Benchmark program that opens the window: the display,
// the application, then prepare() (making the files) and the benchmarks.
int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& prepare);

}  // namespace plix::bench
