// How much the viewer's peak resident memory grows over its own baseline (the
// window showing its start-up picture) while it shows a 6000 x 4000 JPEG
// (24 megapixels) with the zoom on at 100 %, 200 % and 400 %, and while it
// pans across the picture, every pan step painted. Each zoom runs in a fresh
// child process of this program; the growth is set against the picture's
// decoded size (width x height x 4).
//
// Peak memory is VmHWM from /proc/self/status, reset to the current
// resident size between phases by writing 5 to /proc/self/clear_refs.
//
//   memory_bench [--platform=xvfb|offscreen|display] [--quality=90] [benchmark options]
//
// --quality is the photo's JPEG quality: the decoder holds the file's bytes
// while it decodes, so a larger file (a higher quality) grows the peak.
#include <benchmark/benchmark.h>

#include <QScrollBar>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench_window.h"

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kDecodedBytes = double(kWidth) * kHeight * 4;
constexpr double kMiB = 1024.0 * 1024.0;


// ---------------------------------------------------------------- The child

// Runs in the child: the viewer moved to the photo's folder, zoom set, baseline
// taken; then the open and the pan. Prints "key=value" pairs on one line.
int child(const std::string& zoom, const std::string& folder) {
    if (::chdir("/") != 0) die("cannot enter /");
    LiveViewer v;
    Form1& f = v.form();
    f.Dir1.setPath(folder);
    if (!listed(f.FILE2, 1, "photo.jpg")) die("the ordered list does not hold the photo");
    QWidget& picture = v.widget(f.Image1);
    benchApp().watch(&picture);
    f.AHO.setValue(1);
    f.Combo1.userEdit(zoom);  // the start-up picture zoomed as well
    settle(300);
    v.window.mainWindow().repaint();
    settle(300);

    const double baseline = statusBytes("VmRSS");
    resetPeak();

    // Show: open the photo (the selection moves to it) and paint it.
    const long before = benchApp().frames();
    const Clock::time_point t0 = Clock::now();
    f.FILE2.setListIndex(0);
    // The photo arrives from the loader; the frame that counts shows it.
    std::optional<Clock::time_point> shown;
    for (long seen = before; !shown || !f.Image1.picture() || f.Image1.picture()->width() != kWidth; seen = benchApp().frames())
        if (!(shown = waitForFrame(seen, 30'000))) die("the photo was not painted");
    const double openMs = msBetween(t0, *shown);
    if (f.Image1.picture()->width() != kWidth) die("the photo did not open");
    const double showPeak = statusBytes("VmHWM");
    const double showRss = statusBytes("VmRSS");
    resetPeak();

    // Pan: across and back along the horizontal bar at several places of the
    // vertical one, every step painted; steps where the picture lies wholly
    // outside the window paint nothing and are not waited for.
    int steps = 0;
    double paintMs = 0;
    for (int y = 0; y <= 80; y += 10) {
        f.VScroll1.setValue(y);
        for (int i = 0; i <= 80; i += 4) {
            f.HScroll1.setValue((y / 10) % 2 == 0 ? i : 80 - i);
            const bool onScreen = -f.Image1.left() < f.Image1.width() && -f.Image1.top() < f.Image1.height();
            const long mark = benchApp().frames();
            QCoreApplication::processEvents();
            if (onScreen && benchApp().frames() == mark && !waitForFrame(mark, 10'000)) die("a pan step was not painted");
            if (benchApp().frames() > mark) {
                ++steps;
                paintMs += benchApp().lastPaintMs();
            }
        }
    }
    const double panPeak = statusBytes("VmHWM");

    std::printf("baseline=%.0f show_peak=%.0f show_rss=%.0f pan_peak=%.0f open_ms=%.3f pan_steps=%d pan_paint_ms=%.3f "
                "widget=%dx%d\n",
                baseline, showPeak, showRss, panPeak, openMs, steps, steps ? paintMs / steps : 0.0, picture.width(),
                picture.height());
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------- The parent

int quality = 90;

struct Photo {
    static Photo& get() {
        static Photo photo;
        return photo;
    }
    TempDir dir{"memory-bench"};

private:
    Photo() { writeJpeg(dir.file("photo.jpg"), photoLike(kWidth, kHeight, 3), quality); }
};

// Runs this program as a child for one zoom; its line of figures.
std::string runChild(const std::string& zoom) {
    return runSelf({"--child", zoom, Photo::get().dir.path()}, 60'000);
}

void BM_PeakGrowth(benchmark::State& state, const char* zoom) {
    std::string line;
    for (auto _ : state) {
        line = runChild(zoom);
        state.SetIterationTime(field(line, "open_ms") / 1000);
    }
    const double baseline = field(line, "baseline");
    const double show = field(line, "show_peak") - baseline;
    const double pan = field(line, "pan_peak") - baseline;
    state.counters["baseline_MiB"] = baseline / kMiB;
    state.counters["decoded_MiB"] = kDecodedBytes / kMiB;
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(Photo::get().dir.file("photo.jpg"))) / kMiB;
    state.counters["show_MiB"] = show / kMiB;
    state.counters["pan_MiB"] = pan / kMiB;
    state.counters["x_show"] = show / kDecodedBytes;
    state.counters["x_pan"] = pan / kDecodedBytes;
    state.counters["pan_steps"] = field(line, "pan_steps");
    state.counters["pan_paint_ms"] = field(line, "pan_paint_ms");
    state.SetLabel("after show: resident +" + std::to_string(static_cast<int>((field(line, "show_rss") - baseline) / kMiB)) +
                   " MiB");
}
// The time column is the open of the photo, to its paint on screen.
BENCHMARK_CAPTURE(BM_PeakGrowth, zoom_100, "100%")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakGrowth, zoom_200, "200%")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakGrowth, zoom_400, "400%")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Reduced, drawn smoothed: not part of the goal, shown for comparison.
BENCHMARK_CAPTURE(BM_PeakGrowth, zoom_50, "50%")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        BenchApplication app(argc, argv);
        return child(argv[2], argv[3]);
    }
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--quality=", 10) == 0) quality = std::atoi(argv[i] + 10);
        else argv[out++] = argv[i];
    }
    argc = out;
    if (quality < 1 || quality > 100) die("--quality takes 1 to 100");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Photo::get();
    std::printf("platform: %s, JPEG quality %d, load average before: %s\n", platform.c_str(), quality,
                loadAverage().c_str());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average after: %s\n", loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
