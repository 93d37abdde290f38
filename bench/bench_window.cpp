/*
 * Gives benchmark programs what they need around the code they time: child processes with time
 * limits, a private Xvfb, an application that counts finished paints, and a viewer running in this
 * process. Control goes from choosing a platform, which sets the environment, to creating the
 * application, then to loops that process events until a frame, a folder or a condition arrives.
 * Failures end in die(), which runs the shared Cleanups list so that a started X server is
 * stopped. The X server must be up before the application is constructed, and the event loops need
 * that application to exist.
 */
#include "bench_window.h"

namespace plix::bench {

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The space goes before each number but the first, decided by whether anything has been written
// yet: {1.5, 3} with one decimal gives "1.5 3.0", and an empty vector gives an empty string.
std::string runsText(const std::vector<double>& v, int decimals) {
    std::string s;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, "%s%.*f", s.empty() ? "" : " ", decimals, x);
        s += buf;
    }
    return s;
}

// _Exit runs no destructors or atexit handlers, so the cleanups are run by hand here; without them
// Xvfb and openbox would not be stopped by this call. The exit status is 2.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::fflush(stderr);
    Cleanups::get().runAll();
    std::_Exit(2);
}

// The seed fixes both the noise and the centre of the rings, so the same arguments repeat the same
// picture. For w = 4000 and seed = 303, 303 % 97 is 12 and cx is 1333 + 240 = 1573. The shift is
// at most 96/200 of the width, which keeps the centre inside the picture.
QImage photoLike(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) die("cannot make a picture in memory");
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    const int cx = w / 3 + static_cast<int>(seed % 97) * w / 200, cy = h / 2;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // 64-bit, so that the squared distances of a very wide picture cannot overflow an int.
            const long long dx = x - cx, dy = y - cy;
            // Counts in squared distance, so the rings get narrower outwards: the first run of 0
            // to 63 ends at 64 * 4000 = 256000, a radius of about 506 pixels.
            const int ring = static_cast<int>((dx * dx + dy * dy) / 4000 % 64);
            const int r = std::clamp(x * 255 / w + noise(rng), 0, 255);
            const int g = std::clamp(y * 255 / h + ring + noise(rng), 0, 255);
            const int b = std::clamp(160 - ring * 2 + noise(rng), 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

void writeJpeg(const std::string& path, const QImage& image, int quality) {
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setQuality(quality);
    // Both settings affect how the file is coded and so what decoding it costs; a progressive file
    // would need several scans.
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image)) die("cannot write " + path);
}

void copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec))
        die("cannot copy to " + to + ": " + ec.message());
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool quiet) {
    return test::spawnProcess(args, {.env = extraEnv, .stdoutFd = -1, .stdoutFile = {}, .quiet = quiet, .closeInChild = {}});
}

// Polls every 10 ms, so an exit may be noticed that much late, which counts in times measured
// around it. The child is checked before the clock, so even a timeout of 0 looks once. False means
// it is still running.
bool reap(pid_t pid, int timeoutMs, int* status) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        const pid_t got = ::waitpid(pid, &st, WNOHANG);
        if (got == pid) {
            if (status) *status = st;
            return true;
        }
        // *status keeps the caller's value here, since no exit status was collected.
        if (got < 0) return true;  // not ours, or gone already
        if (Clock::now() >= end) return false;
        ::usleep(10'000);
    }
}

void stopChild(pid_t pid) {
    // kill() with 0 or -1 would signal a whole group of processes, so a pid that was never started
    // must stop here.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // SIGTERM gets 3 s to work before SIGKILL, so a stubborn child can hold the caller for about 6
    // s.
    if (!reap(pid, 3000)) {
        ::kill(pid, SIGKILL);
        reap(pid, 3000);
    }
}

// The colon in the prefix keeps a key from matching a longer name. The kernel gives kB and stod
// stops at the unit: "VmRSS: 2048 kB" becomes 2048 * 1024 = 2097152.
double statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) * 1024.0;
    die(std::string("no ") + key + " in /proc/self/status");
}

void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    // Writing 5 sets the peak (VmHWM) back to the present resident size.
    out << "5";
    // Closed before the check, because a buffered write may fail only when it is flushed.
    out.close();
    if (!out) die("cannot write /proc/self/clear_refs");
}

// The caller owns the read end handed back in out and must close it.
pid_t spawnSelf(std::vector<std::string> args, int& out) {
    int fds[2];
    if (::pipe(fds) != 0) die("pipe");
    args.insert(args.begin(), "/proc/self/exe");
    // The parent's write end is closed right after this; left open, it would keep the reader from
    // ever seeing end of file.
    const pid_t pid = test::spawnProcess(args, {.env = {}, .stdoutFd = fds[1], .stdoutFile = {}, .quiet = false, .closeInChild = {fds[0]}});
    ::close(fds[1]);
    out = fds[0];
    return pid;
}

// Output is read to its end before the child is reaped, so a child that writes more than the pipe
// holds cannot block. timeoutMs counts from the end of the output.
std::string runSelf(std::vector<std::string> args, int timeoutMs) {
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

// Finds key only at the start of a word: for "ms" in "peak_ms=3 ms=5", the match after the
// underscore is passed over and 5 is returned.
double field(const std::string& line, const std::string& key) {
    std::size_t at = 0;
    while ((at = line.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\n') return std::stod(line.substr(at + key.size() + 1));
        ++at;
    }
    die("no " + key + " in the child's figures: " + line);
}

// Takes --platform= out of argv, since the benchmark library would report it as unrecognised. Must
// run before the application is constructed, because Qt picks its platform from the environment
// set here.
std::string choosePlatform(int& argc, char** argv, XServer& x) {
    std::string choice = "xvfb";
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The arguments kept move down in place; out never passes i, so no unread argument is
        // overwritten.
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

// The cast is unchecked: the running application must be a BenchApplication.
BenchApplication& benchApp() { return *static_cast<BenchApplication*>(QCoreApplication::instance()); }

// Pass the frames() count taken before the change being timed; the wait ends once the count
// exceeds it. Returns nothing on timeout.
std::optional<Clock::time_point> waitForFrame(long after, int timeoutMs) {
    BenchApplication& app = benchApp();
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (app.frames() <= after) {
        if (Clock::now() >= end) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The time is taken after this exchange with the window system, so it is later than the moment
    // frameDone() recorded.
    QGuiApplication::sync();
    return Clock::now();
}

void settle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void runUntil(const std::function<bool()>& done, const std::string& what) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Clock::now() >= end) die(what + " did not come in 30 s");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

std::string sizeText(const QWidget& w) {
    const QWidget* top = w.window();
    return "window " + std::to_string(top->frameGeometry().width()) + "x" + std::to_string(top->frameGeometry().height()) +
           ", widget " + std::to_string(w.width()) + "x" + std::to_string(w.height());
}

std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (::getloadavg(l, 3) != 3) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& prepare) {
    // Declared before the application so that it is destroyed after it: Qt's connection closes
    // while the server still runs.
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

XServer::~XServer() {
    // The cleanup captures this, so it must leave the list before the object goes.
    Cleanups::get().remove(cleanup_);
    stop();
}

void XServer::start(int width, int height, bool windowManager) {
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
    // Registered as soon as the server runs, so a die() in the steps below still stops it.
    cleanup_ = Cleanups::get().add([this] { stop(); });
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        // Xvfb writes its chosen number and a newline once it is ready: "12\n" gives ":12". If it
        // exits first, the read meets end of file and number stays empty.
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

// The window manager goes before the server it is connected to. Resetting the pids makes a second
// call harmless, as when both the cleanup and the destructor run.
void XServer::stop() {
    stopChild(wm_);
    wm_ = -1;
    stopChild(server_);
    server_ = -1;
}

// A window manager that follows the EWMH standard sets this root property, so its presence shows
// that openbox has taken over.
void XServer::waitForWindowManager() {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        const pid_t p = spawn({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"});
        int status = 0;
        if (p > 0 && reap(p, 5000, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        ::usleep(100'000);
    }
    die("openbox did not come up");
}

// Counts one frame for each finished update of the watched widget. A paint inside an UpdateRequest
// only marks the frame as pending, because the painted content is flushed to the window after the
// paint event; the frame is done when the outermost request returns. Several paints in one request
// therefore count once, and a paint outside any request counts at once.
bool BenchApplication::notify(QObject* receiver, QEvent* e) {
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
    // The decrement must stay ahead of the pending_ test, or a request without a paint would leave
    // the depth too high.
    if (type == QEvent::UpdateRequest && --updateDepth_ == 0 && pending_) {
        pending_ = false;
        frameDone(Clock::now());
    }
    return handled;
}

void BenchApplication::frameDone(Clock::time_point t) {
    // The count and time are set before the callback, so onFrame sees the frame that caused it.
    ++frames_;
    lastFrame_ = t;
    if (onFrame) onFrame();
}

void LiveViewer::goTo(const std::string& folder, int timeoutMs) {
    Form1& f = form();
    f.Dir1.setPath(folder);
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The path alone is not enough: both lists must also have finished reading. The comparison is
    // exact, so folder must be spelled as Dir1 reports it.
    while (!(f.Dir1.path() == folder && !f.Dir1.busy() && !f.FILE2.busy())) {
        if (Clock::now() >= end) die("the lists did not come to " + folder);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

QWidget& LiveViewer::widget(const Control& c) {
    QWidget* w = window.widgetOf(c);
    if (!w) die("no widget for " + c.name());
    return *w;
}

// Builds the viewer on real services, with o.loader in place of the real loader when given, and
// returns only once the window is exposed and a starting folder is set. A width of 0 leaves the
// window in the state show() gave it, and the height is then ignored.
LiveViewer::LiveViewer(Options o)
    : real({.readAheadBytes = o.readAheadBytes,
            .scheduler = o.scheduler,
            .settingsStore = &settingsStore,
            .screenCopy = false}),
      loader(o.loader ? *o.loader : real.loader),
      app(Services{real.scheduler, real.files, real.decoder, loader, real.clipboard, real.settings, exit, real.metrics,
                   real.budget, real.messages},
          loadBuiltInPictures(real.decoder)),
      window(app.form().form, exit, real.screen.get()) {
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

}  // namespace plix::bench
