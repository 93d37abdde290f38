#pragma once
// What the benchmarks of the real window share: a display to open it on (a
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
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "imaging/picture_loader.h"
#include "platform/file_workers.h"
#include "platform/posix_filesystem.h"
#include "qt/decode/qt_decoder.h"
#include "qt/services/qt_fonts.h"
#include "qt/services/qt_scheduler.h"
#include "qt/widgets/qt_binding.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

extern char** environ;

namespace plix::bench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The figures of the runs one after the other, `decimals` after the point.
inline std::string runsText(const std::vector<double>& v, int decimals) {
    std::string s;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, "%s%.*f", s.empty() ? "" : " ", decimals, x);
        s += buf;
    }
    return s;
}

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

[[noreturn]] inline void die(const std::string& why) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::fflush(stderr);
    Cleanups::get().runAll();
    std::_Exit(2);
}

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
inline QImage photoLike(int w, int h, unsigned seed = 12345) {
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) die("cannot make a picture in memory");
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    const int cx = w / 3 + static_cast<int>(seed % 97) * w / 200, cy = h / 2;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const long long dx = x - cx, dy = y - cy;
            const int ring = static_cast<int>((dx * dx + dy * dy) / 4000 % 64);
            const int r = std::clamp(x * 255 / w + noise(rng), 0, 255);
            const int g = std::clamp(y * 255 / h + ring + noise(rng), 0, 255);
            const int b = std::clamp(160 - ring * 2 + noise(rng), 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// A baseline (not progressive, not optimised) JPEG.
inline void writeJpeg(const std::string& path, const QImage& image, int quality = 90) {
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image)) die("cannot write " + path);
}

inline void copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec))
        die("cannot copy to " + to + ": " + ec.message());
}

// ---------------------------------------------------------------- Processes

// Starts a program (looked up in PATH) with the environment given on top of
// this process's; its output goes to /dev/null unless quiet is false.
// Descriptors without FD_CLOEXEC are inherited as they are.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                   bool quiet = true) {
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extraEnv)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) envStore.push_back(entry);
    }
    for (const std::string& x : extraEnv) envStore.push_back(x);
    std::vector<char*> envp, argv;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = args;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a child up to timeoutMs; true when it was reaped.
inline bool reap(pid_t pid, int timeoutMs, int* status = nullptr) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        const pid_t got = ::waitpid(pid, &st, WNOHANG);
        if (got == pid) {
            if (status) *status = st;
            return true;
        }
        if (got < 0) return true;  // not ours, or gone already
        if (Clock::now() >= end) return false;
        ::usleep(10'000);
    }
}

// TERM, then KILL when it lingers; always reaped.
inline void stopChild(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!reap(pid, 3000)) {
        ::kill(pid, SIGKILL);
        reap(pid, 3000);
    }
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline double statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) * 1024.0;
    die(std::string("no ") + key + " in /proc/self/status");
}

// The peak resident size (VmHWM) becomes the present one.
inline void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    if (!out) die("cannot write /proc/self/clear_refs");
}

// Starts this very program again with args, its standard output on a pipe
// whose reading end goes to `out`; the child's pid, or -1.
inline pid_t spawnSelf(std::vector<std::string> args, int& out) {
    int fds[2];
    if (::pipe(fds) != 0) die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string exe = "/proc/self/exe";
    std::vector<char*> argv{exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = fds[0];
    return rc == 0 ? pid : -1;
}

// Runs this very program again with args (a child role the program knows),
// and gives what it printed; dies when it fails or outlasts timeoutMs.
inline std::string runSelf(std::vector<std::string> args, int timeoutMs) {
    int from = -1;
    const pid_t pid = spawnSelf(std::move(args), from);
    if (pid < 0) die("cannot start the child");
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(from, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    ::close(from);
    int status = 0;
    if (!reap(pid, timeoutMs, &status)) {
        stopChild(pid);
        die("the child hung");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the child failed: " + out);
    return out;
}

// The number after "key=" in a child's line of figures.
inline double field(const std::string& line, const std::string& key) {
    std::size_t at = 0;
    while ((at = line.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\n') return std::stod(line.substr(at + key.size() + 1));
        ++at;
    }
    die("no " + key + " in the child's figures: " + line);
}

// A private X server on a display Xvfb picks itself, with openbox on it when
// asked; both are stopped and reaped when this goes.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        Cleanups::get().remove(cleanup_);
        stop();
    }

    void start(int width, int height, bool windowManager) {
        int fds[2];
        if (::pipe(fds) != 0) die("pipe");
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // Only the pipe's write end goes to Xvfb.
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // Ended with this process even when it is killed (setpriv's parent-death signal).
        server_ = spawn({"setpriv", "--pdeathsig", "TERM", "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                         "-noreset"});
        ::close(fds[1]);
        if (server_ < 0) die("cannot start Xvfb");
        cleanup_ = Cleanups::get().add([this] { stop(); });
        std::string number;
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) die("Xvfb gave no display");
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        if (windowManager) {
            wm_ = spawn({"setpriv", "--pdeathsig", "TERM", "openbox", "--sm-disable"});
            if (wm_ < 0) die("cannot start openbox");
            waitForWindowManager();
        }
    }

    void stop() {
        stopChild(wm_);
        wm_ = -1;
        stopChild(server_);
        server_ = -1;
    }

    const std::string& display() const { return display_; }
    pid_t serverPid() const { return server_; }
    pid_t wmPid() const { return wm_; }

private:
    // openbox is up once the root window names a supporting window manager.
    void waitForWindowManager() {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            const pid_t p = spawn({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"});
            int status = 0;
            if (p > 0 && reap(p, 5000, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
            ::usleep(100'000);
        }
        die("openbox did not come up");
    }

    pid_t server_ = -1, wm_ = -1;
    std::string display_;
    int cleanup_ = 0;
};

// The display for the window: --platform=xvfb (the default: a private Xvfb of
// 1920 x 1080, no window manager), --platform=offscreen (Qt's offscreen
// platform), or --platform=display (the DISPLAY already set). The option is
// taken out of argv. Returns what was chosen.
inline std::string choosePlatform(int& argc, char** argv, XServer& x) {
    std::string choice = "xvfb";
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--platform=", 0) == 0) choice = a.substr(11);
        else argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    if (choice == "xvfb") {
        x.start(1920, 1080, false);
        return "xvfb " + x.display();
    }
    if (choice == "offscreen") {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return "offscreen";
    }
    if (choice == "display") return std::string("display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?");
    die("--platform= takes xvfb, offscreen or display");
}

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

    bool notify(QObject* receiver, QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type == QEvent::UpdateRequest) ++updateDepth_;
        const bool paint = type == QEvent::Paint && receiver == watched_;
        const Clock::time_point start = paint ? Clock::now() : Clock::time_point();
        const bool handled = QApplication::notify(receiver, e);
        if (paint) {
            const Clock::time_point end = Clock::now();
            lastPaintMs_ = msBetween(start, end);
            if (updateDepth_ > 0) pending_ = true;
            else frameDone(end);
        }
        if (type == QEvent::UpdateRequest && --updateDepth_ == 0 && pending_) {
            pending_ = false;
            frameDone(Clock::now());
        }
        return handled;
    }

private:
    void frameDone(Clock::time_point t) {
        ++frames_;
        lastFrame_ = t;
        if (onFrame) onFrame();
    }
    const QWidget* watched_ = nullptr;
    int updateDepth_ = 0;
    bool pending_ = false;
    long frames_ = 0;
    Clock::time_point lastFrame_;
    double lastPaintMs_ = 0;
};

inline BenchApplication& benchApp() { return *static_cast<BenchApplication*>(QCoreApplication::instance()); }

// Runs the event loop until the watched widget has been painted in a frame
// after frame number `after`, then waits for the window system to have
// taken the frame (on X11 a round trip: the server has copied it to the
// screen). The time then, or none on timeout.
inline std::optional<Clock::time_point> waitForFrame(long after, int timeoutMs = 10'000) {
    BenchApplication& app = benchApp();
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (app.frames() <= after) {
        if (Clock::now() >= end) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QGuiApplication::sync();
    return Clock::now();
}

// Runs the event loop for a while.
inline void settle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until `done` holds; gives up after 30 s, naming `what`.
inline void runUntil(const std::function<bool()>& done, const std::string& what) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Clock::now() >= end) die(what + " did not come in 30 s");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// ---------------------------------------------------------------- The viewer

// "window 1920x1080, picture widget 1920x1058": for the benchmarks' labels.
inline std::string sizeText(const QWidget& w) {
    const QWidget* top = w.window();
    return "window " + std::to_string(top->frameGeometry().width()) + "x" + std::to_string(top->frameGeometry().height()) +
           ", widget " + std::to_string(w.width()) + "x" + std::to_string(w.height());
}


// The viewer as the program puts it together (the real file system, decoder,
// text metrics and timers on the event loop), with the settings, clipboard
// and exit kept in memory so a run leaves no trace. The window is shown and
// given the outer size asked for (0 x 0: left maximised, as the program does).
// A benchmark may hand in its own scheduler or decoder (wrapping the real ones)
// and another read-ahead budget.
struct LiveViewer {
    struct Options {
        int width = 1920, height = 1080;
        IScheduler* scheduler = nullptr;
        IPictureDecoder* decoder = nullptr;
        IPictureLoader* loader = nullptr;  // decodes the files; the viewer's own when none
        std::size_t readAheadBytes = kReadAheadBytes;  // 0: nothing is decoded ahead
    };
    LiveViewer() : LiveViewer(Options{}) {}
    explicit LiveViewer(Options o)
        : sched(o.scheduler ? *o.scheduler : ownScheduler),
          budget(o.readAheadBytes, &sched),
          decoder(PLIX_DECODE_LIMIT_MB, budget, 1.0),
          queries(files, sched),
          dec(o.decoder ? *o.decoder : decoder),
          ownLoader(decoder, sched),
          loader(o.loader ? *o.loader : ownLoader),
          app(Services{sched, queries, dec, loader, clipboard, settings, exit, metrics, budget, messages},
              loadBuiltInPictures(dec)),
          window(app.form().form, exit) {
        app.load();
        window.show();
        QMainWindow& main = window.mainWindow();
        if (o.width > 0) {
            main.showNormal();
            main.setGeometry(0, 0, o.width, o.height);
        }
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!(main.windowHandle() && main.windowHandle()->isExposed()) && Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!main.windowHandle() || !main.windowHandle()->isExposed())
            die("the window was not shown (visible " + std::to_string(main.isVisible()) + ", state " +
                std::to_string(main.windowState().toInt()) + ", " + sizeText(main) + ")");
        runUntil([this] { return !form().Dir1.path().empty(); }, "the folder the viewer starts in");
        settle(200);
    }
    Form1& form() { return app.form(); }
    // Dir1 to the folder, the event loop run until the folder list is there and
    // both lists are filled (the folder, and newest first the times, are read
    // on the file workers); dies after timeoutMs.
    void goTo(const std::string& folder, int timeoutMs = 60'000) {
        Form1& f = form();
        f.Dir1.setPath(folder);
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!(f.Dir1.path() == folder && !f.Dir1.busy() && !f.FILE2.busy())) {
            if (Clock::now() >= end) die("the lists did not come to " + folder);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    QWidget& widget(const Control& c) {
        QWidget* w = window.widgetOf(c);
        if (!w) die("no widget for " + c.name());
        return *w;
    }

    PosixFileSystem files;
    test::MemoryClipboard clipboard;
    test::MemorySettings settings;
    test::FakeExit exit;
    test::MemoryMessages messages;
    qt::QtTextMetrics metrics;
    qt::QtScheduler ownScheduler;
    IScheduler& sched;
    // The one budget, made before the decoder that counts in it and gone after it.
    MemoryBudget budget;
    qt::QtDecoder decoder;
    FileWorkers queries;
    IPictureDecoder& dec;
    imaging::PictureLoader ownLoader;
    IPictureLoader& loader;
    App app;
    qt::WindowBinding window;
};

// Rough load of the machine, for the report beside the figures.
inline std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (::getloadavg(l, 3) != 3) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

// The main of a Google Benchmark program that opens the window: the display,
// the application, then prepare() (making the files) and the benchmarks.
inline int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& prepare) {
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepare();
    std::printf("platform: %s (%s), load average before: %s\n", platform.c_str(),
                QGuiApplication::platformName().toUtf8().constData(), loadAverage().c_str());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average after: %s\n", loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}

}  // namespace plix::bench
