// The slideshow at its shortest interval (0.1 s) over 100 pictures of 12
// megapixels, on the real event loop with the program's timers, for a fixed
// run time: how many steps put their picture on screen, and the time from a
// Timer4 tick to its picture painted (median, 95th percentile, largest), and
// the decodes asked for per tick.
//
//   slideshow_bench [--platform=xvfb|offscreen|display] [--seconds=20] [--pictures=100]
//
// The pictures are 4 different photos, each copied to 25 files of their own.
#include <QTimer>

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "bench_window.h"

namespace {

using namespace plix;
using namespace plix::bench;

// Notes when the tick under way started; the timers run one at a time.
class TickClock : public IScheduler {
public:
    explicit TickClock(IScheduler& inner) : inner_(inner) {}
    TimerId start(int intervalMs, std::function<void()> tick) override {
        return inner_.start(intervalMs, [this, tick = std::move(tick)] {
            tickStart = Clock::now();
            tick();
        });
    }
    void stop(TimerId id) override { inner_.stop(id); }
    void setInterval(TimerId id, int intervalMs) override { inner_.setInterval(id, intervalMs); }
    void post(std::function<void()> task) override { inner_.post(std::move(task)); }
    Clock::time_point tickStart;

private:
    IScheduler& inner_;
};

// Counts the decodes the viewer asks for, and the time from asking to the
// picture handed over on the window's thread.
class CountingLoader : public IPictureLoader {
public:
    explicit CountingLoader(IScheduler& windowThread) : inner(decoder, windowThread) {}
    using IPictureLoader::load;
    Ticket load(const std::string& path, const std::optional<FirstPart>& first, Part part, Done done) override {
        const Clock::time_point t0 = Clock::now();
        ++opens;
        return inner.load(path, first, std::move(part), [this, t0, done = std::move(done)](DecodeResult r) {
            totalMs += msBetween(t0, Clock::now());
            if (r.state != DecodeState::Loaded) ++failures;
            done(std::move(r));
        });
    }
    void cancel(Ticket ticket) override { inner.cancel(ticket); }
    plix::MemoryBudget budget{plix::kReadAheadBytes};
    qt::QtDecoder decoder{PLIX_DECODE_LIMIT_MB, budget};
    imaging::PictureLoader inner;
    long opens = 0, failures = 0;
    double totalMs = 0;
};

struct Step {
    Clock::time_point tick;
    Clock::time_point ran;  // the step's operation done
    std::string path;       // the file the step opened, whose picture may come later
    std::optional<Clock::time_point> shown;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

int run(int seconds, int pictures) {
    TempDir dir("slideshow-bench");
    const Clock::time_point g0 = Clock::now();
    std::vector<std::string> originals;
    for (unsigned seed = 0; seed < 4; ++seed) {
        originals.push_back(dir.file("photo" + std::to_string(seed) + ".src"));
        writeJpeg(originals.back(), photoLike(4000, 3000, 21 + seed));
    }
    const std::string folder = dir.file("show");
    std::filesystem::create_directory(folder);
    char name[32];
    for (int i = 0; i < pictures; ++i) {
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        copyFile(originals[static_cast<std::size_t>(i) % originals.size()], folder + "/" + name);
    }
    const auto bytes = std::filesystem::file_size(folder + "/p000.jpg");
    std::printf("made %d pictures of 4000x3000 (%.1f MB each) in %.1f s\n", pictures, static_cast<double>(bytes) / 1e6,
                msBetween(g0, Clock::now()) / 1000);

    qt::QtScheduler qtTimers;
    TickClock timers(qtTimers);
    CountingLoader decoder(timers);
    LiveViewer::Options options;
    options.scheduler = &timers;
    options.loader = &decoder;
    LiveViewer v(options);
    Form1& f = v.form();
    v.goTo(folder);
    if (f.FILE2.listCount() != pictures) die("the ordered list does not hold the pictures");
    f.VScroll2.setValue(1);  // 0.1 s
    if (f.Timer4.interval() != 100) die("the interval is not 0.1 s");
    QWidget& picture = v.widget(f.Image1);
    BenchApplication& app = benchApp();
    app.watch(&picture);
    settle(300);

    std::vector<Step> steps;
    const PictureStore& store = v.app.viewer().shown.store();
    f.Timer4.Tick.connect([&] { steps.push_back({timers.tickStart, Clock::now(), store.shownPath(), {}}); });
    long frames = 0;
    app.onFrame = [&] {
        ++frames;
        // The latest step is on screen when its picture is the one painted.
        if (steps.empty() || steps.back().shown) return;
        const PicturePtr wanted = store.picture(steps.back().path);
        if (wanted && f.Image1.picture() == wanted) steps.back().shown = app.lastFrame();
    };

    const long opensBefore = decoder.opens;
    const double decodeBefore = decoder.totalMs;
    const Clock::time_point t0 = Clock::now();
    f.Command4.click();  // on: opens the first entry, Timer4 runs
    QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::quit(); });
    QApplication::exec();
    const double ranMs = msBetween(t0, Clock::now());
    f.Command4.click();  // off
    app.onFrame = nullptr;
    if (f.Timer4.enabled()) die("the slideshow did not stop");

    std::vector<double> latency, interval;
    long shown = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].shown) {
            ++shown;
            latency.push_back(msBetween(steps[i].tick, *steps[i].shown));
        }
        if (i > 0) interval.push_back(msBetween(steps[i - 1].tick, steps[i].tick));
    }
    std::vector<double> operation;
    for (const Step& s : steps) operation.push_back(msBetween(s.tick, s.ran));
    const long opens = decoder.opens - opensBefore;
    std::printf("ran %.1f s at 0.1 s over %d pictures: %zu ticks, %ld steps on screen (%.1f per second), %ld frames\n",
                ranMs / 1000, pictures, steps.size(), shown, static_cast<double>(shown) * 1000 / ranMs, frames);
    std::printf("tick to picture painted: median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(latency, 50),
                percentile(latency, 95), latency.empty() ? 0.0 : *std::max_element(latency.begin(), latency.end()));
    std::printf("tick to the step's operation done: median %.1f ms, p95 %.1f ms\n", percentile(operation, 50),
                percentile(operation, 95));
    std::printf("time between ticks: median %.1f ms, p95 %.1f ms\n", percentile(interval, 50), percentile(interval, 95));
    std::printf("opens: %ld (%.2f per tick, %ld failed), decode %.1f ms each on average\n", opens,
                steps.empty() ? 0.0 : static_cast<double>(opens) / static_cast<double>(steps.size()), decoder.failures,
                opens ? (decoder.totalMs - decodeBefore) / static_cast<double>(opens) : 0.0);
    return shown > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    int seconds = 20, pictures = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) seconds = std::stoi(a.substr(10));
        else if (a.rfind("--pictures=", 0) == 0) pictures = std::stoi(a.substr(11));
        else die("unknown option " + a);
    }
    if (seconds < 1 || pictures < 2 || pictures > 999) die("--seconds at least 1, --pictures 2 to 999");
    BenchApplication app(argc, argv);
    std::printf("platform: %s (%s), load average before: %s\n", platform.c_str(),
                QGuiApplication::platformName().toUtf8().constData(), loadAverage().c_str());
    const int rc = run(seconds, pictures);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return rc;
}
