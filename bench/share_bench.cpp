// The viewer on a slow network share and on a dead one, in the real window
// (a private Xvfb), the share a plix_slowfs mirror of a local folder whose
// every call waits --delay-ms (10). In one run:
//
//   newest first  the folder change to 600 pictures on the share, newest first:
//                 Dir1's new path -> the ordered list's widget painted showing
//                 the 600 entries, the newest at the top; beside `ls -lt` and
//                 `ls -t` of the same folder on the same share. Before every
//                 run the kernel's cache of the share (1 s) is waited out, and
//                 the share's log must show every picture asked for again.
//   posted        the longest time an event posted to the window's thread
//                 (one every 2 ms, from a thread of its own) waited to be
//                 handled, during those fills, during the first second of
//                 a folder change to a dead share, and during the 2 s after a
//                 local folder is picked instead (and the time it took to be
//                 listed);
//   next picture  the next-picture key (Delete, posted to the window, the
//                 panels hidden) -> the picture painted, over twelve 4000 x
//                 3000 JPEGs with the program's read-ahead, a key every 1.2 s:
//                 on the share and on the local disk (the share's source),
//                 in turns.
//
// Goals: newest first <= 0.1 x `ls -lt`; posted <= 20 ms; next picture on the
// share <= 1.5 x the local disk (medians).
//
// With --bmp instead, a 3 MB BMP (1024 x 1024, 24 bits) on the share
// (--delay-ms, 20 here unless given): its entry picked in the plain list ->
// the picture painted, beside `cat` of the file through the same mount, and
// the reads the share served for each. Every run opens a file of its own, in
// a folder of its own, so that neither the kernel nor the read-ahead has it.
// Goal: shown <= 2 x `cat` (medians).
//
// Needs FUSE (/dev/fuse, root or fusermount3). Plain program:
//   share_bench [--platform=xvfb|offscreen|display] [--runs=3] [--delay-ms=10] [--bmp]
#include <QAbstractItemView>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "bench_window.h"
#include "platform/paths.h"

#ifndef PLIX_SLOWFS_BINARY
#define PLIX_SLOWFS_BINARY "plix_slowfs"
#endif

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kListed = 600;       // pictures in the folder listed newest first
constexpr int kPhotos = 12;        // 12-megapixel JPEGs stepped through
constexpr int kKeyEveryMs = 1200;  // a person looking at each picture a moment
constexpr int kDeadMs = 3000;      // how long the folder change to the dead share is watched
constexpr int kCacheMs = 1500;     // longer than the kernel keeps the share's names (1 s)

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// ---------------------------------------------------------------- the share

bool mounted(const std::string& mountpoint) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, dev, root, point;
        f >> id >> parent >> dev >> root >> point;
        if (point == mountpoint) return true;
    }
    return false;
}

// A plix_slowfs mirror of source at mountpoint; revived, unmounted and its
// program ended when this goes, also when the benchmark dies or is stopped.
class Share {
public:
    Share(const std::string& source, const std::string& mountpoint, int delayMs, const std::string& scratch)
        : point_(mountpoint), flag_(scratch + "/share.dead"), log_(scratch + "/share.log") {
        std::filesystem::create_directories(point_);
        point_ = std::filesystem::canonical(point_).string();
        pid_ = spawn({PLIX_SLOWFS_BINARY, source, point_, "-f", "--delay-ms=" + std::to_string(delayMs),
                      "--dead-while=" + flag_, "--log=" + log_},
                     {}, false);
        if (pid_ < 0) die(std::string("cannot start ") + PLIX_SLOWFS_BINARY);
        cleanup_ = Cleanups::get().add([this] { stop(); });
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!mounted(point_)) {
            int status = 0;
            if (reap(pid_, 0, &status)) {
                pid_ = -1;
                die("plix_slowfs could not mount " + point_ +
                    " (FUSE needs /dev/fuse and root or fusermount3; its message is above)");
            }
            if (Clock::now() >= end) die("plix_slowfs did not mount " + point_ + " within 10 s");
            ::usleep(20'000);
        }
    }
    ~Share() {
        Cleanups::get().remove(cleanup_);
        stop();
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    const std::string& path() const { return point_; }
    void kill() { std::ofstream(flag_).put('\n'); }
    void revive() { std::filesystem::remove(flag_); }
    // How many calls of the kind ("lookup", "readdir") the share has logged.
    long calls(const std::string& kind) const {
        std::ifstream in(log_);
        std::string line;
        long n = 0;
        while (std::getline(in, line))
            if (line.compare(0, kind.size() + 1, kind + " ") == 0) ++n;
        return n;
    }

private:
    void stop() {
        std::error_code ec;
        std::filesystem::remove(flag_, ec);  // nothing may wait on the share while it goes
        if (pid_ > 0) stopChild(pid_);      // SIGTERM unmounts
        pid_ = -1;
        if (mounted(point_)) {
            const pid_t p = spawn({"fusermount3", "-u", "-z", point_});
            if (p > 0) reap(p, 5000);
        }
    }
    std::string point_, flag_, log_;
    pid_t pid_ = -1;
    int cleanup_ = 0;
};

// ---------------------------------------------------------------- the window's thread

// Posts a no-op to the window's thread every 2 ms from a thread of its own
// and notes, for each, when it was posted and how long it waited.
class PostedWaits {
public:
    PostedWaits() : thread_([this] { post(); }) {}
    ~PostedWaits() {
        running_ = false;
        thread_.join();
    }
    PostedWaits(const PostedWaits&) = delete;
    PostedWaits& operator=(const PostedWaits&) = delete;

    // The longest wait of the events posted from t0 to t1 (all handled by now),
    // and when that event was posted, in ms from t0.
    double longest(Clock::time_point t0, Clock::time_point t1, double* at = nullptr) const {
        double most = 0;
        for (const auto& [posted, waited] : waits_)
            if (posted >= t0 && posted <= t1 && waited >= most) {
                most = waited;
                if (at) *at = msBetween(t0, posted);
            }
        return most;
    }

private:
    void post() {
        while (running_) {
            const Clock::time_point t = Clock::now();
            QMetaObject::invokeMethod(&receiver_, [this, t] { waits_.emplace_back(t, msBetween(t, Clock::now())); },
                                      Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    QObject receiver_;  // lives on the window's thread
    std::vector<std::pair<Clock::time_point, double>> waits_;  // the window's thread's own
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// ---------------------------------------------------------------- waiting in the event loop

// Runs the window's event loop (sleeping while there is nothing to do, as
// the program's does) until done() holds, polled every few ms; false at the deadline.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until a frame of the watched widget is painted while
// shown() holds, then waits for the window system to have taken it: the time
// then, or none at the deadline.
std::optional<Clock::time_point> untilPainted(const std::function<bool()>& shown, int timeoutMs) {
    BenchApplication& app = benchApp();
    QEventLoop loop;
    bool painted = false;
    app.onFrame = [&] {
        if (!painted && shown()) {
            painted = true;
            loop.quit();
        }
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    app.onFrame = nullptr;
    if (!painted) return std::nullopt;
    QGuiApplication::sync();
    return Clock::now();
}

// ---------------------------------------------------------------- the files

std::string listedName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%03d.bmp", i);
    return name;
}
int rankOf(int i) { return static_cast<int>(static_cast<long long>(i) * 7919 % kListed); }

// kListed small BMPs whose times run a minute apart in an order unrelated to
// their names; the name of the newest.
std::string makeListed(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string tiny = folder + "/../tiny.bmp";
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(tiny), "BMP");
    std::string newest;
    for (int i = 0; i < kListed; ++i) {
        const std::string path = folder + "/" + listedName(i);
        copyFile(tiny, path);
        const timespec t{1'700'000'000 + rankOf(i) * 60, 0};
        const timespec times[2] = {t, t};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) die("cannot set the time of " + path);
        if (rankOf(i) == kListed - 1) newest = listedName(i);
    }
    return newest;
}

std::string photoName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.jpg", i);
    return name;
}

void makePhotos(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> originals;
    for (unsigned seed = 0; seed < 4; ++seed) {
        originals.push_back(folder + "/../photo" + std::to_string(seed) + ".src");
        writeJpeg(originals.back(), photoLike(4000, 3000, 31 + seed));
    }
    for (int i = 0; i < kPhotos; ++i) copyFile(originals[std::size_t(i) % originals.size()], folder + "/" + photoName(i));
}

// Runs a program with its output thrown away; the time it took.
double timeProgram(const std::vector<std::string>& args) {
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = spawn(args);
    int status = 0;
    if (pid < 0 || !reap(pid, 600'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("`" + args[0] + " " + args[1] + "` failed");
    return msBetween(t0, Clock::now());
}

// ---------------------------------------------------------------- the viewer

struct Window {
    LiveViewer v;
    Form1& f = v.form();
    QAbstractItemView& list = dynamic_cast<QAbstractItemView&>(v.widget(f.FILE2));
    QWidget& picture = v.widget(f.Image1);

    // Dir1 to the folder; the event loop runs until both lists are filled.
    void goTo(const std::string& folder, int count) {
        f.Dir1.setPath(folder);
        if (!runUntil([&] { return f.Dir1.path() == folder && !f.Dir1.busy() && !f.FILE2.busy() && f.FILE2.listCount() == count; },
                      60'000))
            die("the lists did not come to " + folder + " (" + std::to_string(f.FILE2.listCount()) + " entries)");
    }

    bool listShows(const std::string& top, int count) {
        return list.isVisible() && list.model()->rowCount() == count &&
               list.model()->index(0, 0).data().toString().toStdString() == top && f.FILE2.list(0) == top;
    }

    bool shows(const std::string& path) {
        const PicturePtr p = v.app.viewer().shown.store().picture(path);
        return p && f.Image1.picture() == p;
    }

    void key(Qt::Key k) {
        QCoreApplication::postEvent(&v.window.clientArea(), new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier));
        QCoreApplication::postEvent(&v.window.clientArea(), new QKeyEvent(QEvent::KeyRelease, k, Qt::NoModifier));
    }
};

struct Fill {
    std::vector<double> viewer, lsLt, lsT, posted;
    long fewestLookups = -1;
};

Fill newestFirst(Window& w, Share& share, const std::string& empty, const std::string& newest, int runs,
                 const PostedWaits& waits) {
    Fill r;
    const std::string folder = share.path() + "/listed";
    w.f.jun.setValue(1);
    benchApp().watch(w.list.viewport());
    auto asked = [&](long before, const char* what) {
        const long n = share.calls("lookup") - before;
        if (n < kListed) die(std::string(what) + " asked the share for " + std::to_string(n) + " of " +
                             std::to_string(kListed) + " pictures: the kernel's cache answered");
        r.fewestLookups = r.fewestLookups < 0 ? n : std::min(r.fewestLookups, n);
    };
    for (int run = 0; run < runs; ++run) {
        w.goTo(empty, 0);
        runFor(kCacheMs);
        long before = share.calls("lookup");
        const Clock::time_point t0 = Clock::now();
        w.f.Dir1.setPath(folder);
        const auto shown = untilPainted([&] { return w.listShows(newest, kListed); }, 60'000);
        if (!shown) die("the ordered list did not show the share's pictures newest first");
        r.viewer.push_back(msBetween(t0, *shown));
        r.posted.push_back(waits.longest(t0, *shown));
        asked(before, "the viewer");

        runFor(kCacheMs);
        before = share.calls("lookup");
        r.lsLt.push_back(timeProgram({"ls", "-lt", folder}));
        asked(before, "ls -lt");
        runFor(kCacheMs);
        before = share.calls("lookup");
        r.lsT.push_back(timeProgram({"ls", "-t", folder}));
        asked(before, "ls -t");
        std::printf("  run %d: viewer %.0f ms (posted events waited %.1f ms at most), ls -lt %.0f ms, ls -t %.0f ms\n",
                    run + 1, r.viewer.back(), r.posted.back(), r.lsLt.back(), r.lsT.back());
        std::fflush(stdout);
    }
    return r;
}

// Steps through the photos of the folder with the next key, one every
// kKeyEveryMs; each step's time from the key to its picture painted.
std::vector<double> stepThrough(Window& w, const std::string& folder, const PostedWaits& waits, double& posted) {
    Form1& f = w.f;
    f.jun.setValue(0);
    w.goTo(folder, kPhotos);
    benchApp().watch(&w.picture);
    auto path = [&](int i) { return joinPath(folder, photoName(i)); };
    f.FILE2.setListIndex(0);
    if (!untilPainted([&] { return w.shows(path(0)); }, 30'000)) die("the first photo was not painted");
    f.Picture1.setVisible(false);  // both panels hidden: the window has the keys
    f.Picture2.setVisible(false);
    runFor(300);
    // The first step after an open from the list also opens the plain list's
    // first entry (the slideshow's off and on selects it): one on and back.
    w.key(Qt::Key_Delete);
    runFor(kKeyEveryMs);
    w.key(Qt::Key_Insert);
    if (!runUntil([&] { return f.FILE2.listIndex() == 0 && w.shows(path(0)); }, 30'000))
        die("the first photo did not come back");
    std::vector<double> ms;
    for (int i = 1; i < kPhotos; ++i) {
        runFor(kKeyEveryMs);
        const Clock::time_point t0 = Clock::now();
        w.key(Qt::Key_Delete);
        const auto shown = untilPainted([&] { return w.shows(path(i)); }, 30'000);
        if (!shown) die("photo " + std::to_string(i) + " of " + folder + " was not painted");
        ms.push_back(msBetween(t0, *shown));
        posted = std::max(posted, waits.longest(t0, *shown));
    }
    return ms;
}

int bmpRun(int runs, int delayMs) {
    if (::access("/dev/fuse", F_OK) != 0) die("FUSE cannot mount here: /dev/fuse is missing");
    TempDir dir("share-bench");
    const std::string source = dir.file("source");
    QImage noise(1024, 1024, QImage::Format_RGB888);
    std::uint32_t seed = 5;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* line = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x) line[x] = uchar((seed = seed * 1103515245u + 12345u) >> 16);
    }
    auto folder = [](int i) { return "bmp" + std::to_string(i); };
    for (int i = 0; i < runs; ++i) {
        std::filesystem::create_directories(source + "/" + folder(i));
        if (!noise.save(QString::fromStdString(source + "/" + folder(i) + "/noise.bmp"), "BMP")) die("cannot write the BMP");
        std::filesystem::create_directories(source + "/" + folder(i) + "-cat");
        copyFile(source + "/" + folder(i) + "/noise.bmp", source + "/" + folder(i) + "-cat/noise.bmp");
    }
    const auto bytes = std::filesystem::file_size(source + "/" + folder(0) + "/noise.bmp");
    Share share(source, dir.file("share"), delayMs, dir.path());
    std::printf("a BMP of 1024 x 1024, 24 bits (%.2f MB) on the share %s, %d ms a call, %d runs:\n", double(bytes) / 1e6,
                share.path().c_str(), delayMs, runs);
    std::fflush(stdout);
    const std::string empty = dir.file("empty");
    std::filesystem::create_directories(empty);
    if (::chdir(dir.path().c_str()) != 0) die("cannot enter " + dir.path());
    Window w;
    runFor(500);
    w.f.jun.setValue(0);
    benchApp().watch(&w.picture);
    std::vector<double> shown, cat;
    long viewerReads = 0, catReads = 0;
    for (int i = 0; i < runs; ++i) {
        const std::string on = share.path() + "/" + folder(i);
        w.goTo(on, 1);
        runFor(kCacheMs);
        long before = share.calls("read");
        const Clock::time_point t0 = Clock::now();
        w.f.FILE2.setListIndex(0);
        const auto painted = untilPainted([&] { return w.shows(joinPath(on, "noise.bmp")); }, 120'000);
        if (!painted) die("the BMP was not painted within 120 s");
        shown.push_back(msBetween(t0, *painted));
        viewerReads = share.calls("read") - before;
        w.goTo(empty, 0);
        before = share.calls("read");
        cat.push_back(timeProgram({"cat", share.path() + "/" + folder(i) + "-cat/noise.bmp"}));
        catReads = share.calls("read") - before;
        std::printf("  run %d: shown %.0f ms (%ld reads), cat %.0f ms (%ld reads)\n", i + 1, shown.back(), viewerReads,
                    cat.back(), catReads);
        std::fflush(stdout);
    }
    const double s = percentile(shown, 50), c = percentile(cat, 50);
    std::printf("\nthe BMP on the share (%d ms a call), medians of %d runs:\n", delayMs, runs);
    std::printf("  picked -> painted  %8.0f ms  (runs: %s)\n", s, runsText(shown, 0).c_str());
    std::printf("  cat                %8.0f ms  (runs: %s)\n", c, runsText(cat, 0).c_str());
    std::printf("  x_cat %.2f (goal <= 2)\n", s / c);
    if (::chdir("/") != 0) die("cannot leave the folder");
    return 0;
}

int run(int runs, int delayMs) {
    if (::access("/dev/fuse", F_OK) != 0) die("FUSE cannot mount here: /dev/fuse is missing");
    TempDir dir("share-bench");
    const Clock::time_point g0 = Clock::now();
    const std::string source = dir.file("source");
    const std::string newest = makeListed(source + "/listed");
    makePhotos(source + "/photos");
    const std::string empty = dir.file("empty"), good = dir.file("good");
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(good);
    for (int i = 0; i < 3; ++i) copyFile(source + "/photos/" + photoName(i), good + "/" + photoName(i));
    std::printf("made %d pictures to list (the newest %s) and %d photos of 4000x3000 (%.1f MB each) in %.1f s\n",
                kListed, newest.c_str(), kPhotos,
                double(std::filesystem::file_size(source + "/photos/" + photoName(0))) / 1e6,
                msBetween(g0, Clock::now()) / 1000);
    Share share(source, dir.file("share"), delayMs, dir.path());
    std::printf("the share: %s, %d ms a call\n", share.path().c_str(), delayMs);

    if (::chdir(dir.path().c_str()) != 0) die("cannot enter " + dir.path());  // started beside no pictures
    Window w;
    PostedWaits waits;
    runFor(500);

    std::printf("newest first, %d pictures on the share, %d runs:\n", kListed, runs);
    std::fflush(stdout);
    const Fill fill = newestFirst(w, share, empty, newest, runs, waits);

    std::printf("next picture, %d photos, a key every %.1f s:\n", kPhotos, kKeyEveryMs / 1000.0);
    std::fflush(stdout);
    std::vector<double> far, near;
    double postedSteps = 0;
    for (int round = 0; round < 2; ++round) {
        const std::vector<double> a = stepThrough(w, share.path() + "/photos", waits, postedSteps);
        const std::vector<double> b = stepThrough(w, source + "/photos", waits, postedSteps);
        std::printf("  round %d: share %s ms; local %s ms\n", round + 1, runsText(a, 0).c_str(), runsText(b, 0).c_str());
        std::fflush(stdout);
        far.insert(far.end(), a.begin(), a.end());
        near.insert(near.end(), b.begin(), b.end());
    }

    std::printf("a folder change to the dead share, watched %.1f s:\n", kDeadMs / 1000.0);
    std::fflush(stdout);
    w.f.jun.setValue(1);
    share.kill();
    const Clock::time_point d0 = Clock::now();
    w.f.Dir1.setPath(share.path() + "/listed");
    runFor(1000);
    if (!w.f.Dir1.busy()) die("the folder list is not waiting for the dead share");
    const Clock::time_point l0 = Clock::now();
    w.f.Dir1.setPath(good);
    if (!runUntil([&] { return w.f.Dir1.path() == good && !w.f.FILE2.busy() && w.f.FILE2.listCount() == 3; }, 10'000))
        die("the local folder was not listed while the share was dead");
    const double leftMs = msBetween(l0, Clock::now());
    runFor(int(kDeadMs - msBetween(d0, Clock::now())));
    const double postedDead = waits.longest(d0, l0), postedLeave = waits.longest(l0, Clock::now());
    share.revive();
    runFor(500);

    const double vMed = percentile(fill.viewer, 50), ltMed = percentile(fill.lsLt, 50), tMed = percentile(fill.lsT, 50);
    const double farMed = percentile(far, 50), nearMed = percentile(near, 50);
    const double postedFill = *std::max_element(fill.posted.begin(), fill.posted.end());
    std::printf("\nnewest first of %d pictures on the share (%d ms a call), medians of %d runs; each run asked the share for %ld names or more:\n",
                kListed, delayMs, runs, fill.fewestLookups);
    std::printf("  folder change -> ordered list painted  %8.0f ms  (runs: %s)\n", vMed, runsText(fill.viewer, 0).c_str());
    std::printf("  ls -lt                                 %8.0f ms  (runs: %s)\n", ltMed, runsText(fill.lsLt, 0).c_str());
    std::printf("  ls -t                                  %8.0f ms  (runs: %s)\n", tMed, runsText(fill.lsT, 0).c_str());
    std::printf("  x_ls_lt %.3f (goal <= 0.1), x_ls_t %.3f\n", vMed / ltMed, vMed / tMed);
    std::printf("posted events, longest wait on the window's thread (goal <= 20 ms):\n");
    std::printf("  during the fills      %6.1f ms\n", postedFill);
    std::printf("  dead share, %.1f s   %6.1f ms  (the folder list waiting for it alone)\n", msBetween(d0, l0) / 1000,
                postedDead);
    std::printf("  then a local folder  %6.1f ms  (the rest of the %.0f s; it was listed in %.0f ms)\n", postedLeave,
                kDeadMs / 1000.0, leftMs);
    std::printf("  during the steps      %6.1f ms\n", postedSteps);
    std::printf("next picture (key -> painted), %zu steps each:\n", far.size());
    std::printf("  share  median %6.1f ms, p95 %6.1f ms, max %6.1f ms\n", farMed, percentile(far, 95),
                *std::max_element(far.begin(), far.end()));
    std::printf("  local  median %6.1f ms, p95 %6.1f ms, max %6.1f ms\n", nearMed, percentile(near, 95),
                *std::max_element(near.begin(), near.end()));
    std::printf("  x_local %.2f (goal <= 1.5)\n", farMed / nearMed);
    if (::chdir("/") != 0) die("cannot leave the folder");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    int runs = 3, delayMs = -1;
    bool bmp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bmp") bmp = true;
        else if (a.rfind("--runs=", 0) == 0) runs = std::stoi(a.substr(7));
        else if (a.rfind("--delay-ms=", 0) == 0) delayMs = std::stoi(a.substr(11));
        else die("unknown option " + a);
    }
    if (delayMs == -1) delayMs = bmp ? 20 : 10;
    if (runs < 1 || delayMs < 0) die("--runs at least 1, --delay-ms at least 0");
    BenchApplication app(argc, argv);
    // As the program does: a cancelled decode is stopped by a broken file, not worth a line.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
    std::printf("platform: %s (%s), load average before: %s\n", platform.c_str(),
                QGuiApplication::platformName().toUtf8().constData(), loadAverage().c_str());
    const int rc = bmp ? bmpRun(runs, delayMs) : run(runs, delayMs);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return rc;
}
