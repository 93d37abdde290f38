// The viewer's resident memory after stepping through a hundred 12-megapixel
// pictures (4000 x 3000 JPEGs: four photos, each copied to 25 files), each
// step waiting for its picture on screen, set against the start-up baseline
// (the window showing its start-up picture, the folder listed), the picture on
// show (width x height x 4) and the pictures read ahead as the picture store
// counts them. Run once with the read-ahead budget the program has and once
// with none, each in a fresh child process of this program.
//
// Goals: with the budget, resident ≤ baseline + picture + budget (and the
// figure beside baseline + picture + what is held ahead); with none,
// resident ≤ 1.1 × (baseline + picture).
//
//   steps_memory_bench [--platform=xvfb|offscreen|display]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench_window.h"

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kWidth = 4000, kHeight = 3000, kFiles = 100, kPhotos = 4;
constexpr double kPicture = double(kWidth) * kHeight * 4;
constexpr double kMiB = 1024.0 * 1024.0;


// Runs in the child: prints "key=value" pairs on one line.
int child(std::size_t budget, const std::string& folder) {
    if (::chdir("/") != 0) die("cannot enter /");
    LiveViewer::Options o;
    o.readAheadBytes = budget;
    LiveViewer v(o);
    Form1& f = v.form();
    f.Dir1.setPath(folder);
    if (!listed(f.FILE2, kFiles)) die("the ordered list does not hold the pictures");
    benchApp().watch(&v.widget(f.Image1));
    settle(300);
    const double baseline = statusBytes("VmRSS");
    resetPeak();

    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
        const PicturePtr before = f.Image1.picture();
        f.FILE2.setListIndex(i);
        for (long seen = benchApp().frames(); f.Image1.picture() == before || !f.Image1.picture() ||
                                              f.Image1.picture()->width() != kWidth;
             seen = benchApp().frames())
            if (!waitForFrame(seen, 30'000)) die("picture " + std::to_string(i) + " was not painted");
    }
    const double stepsMs = msBetween(t0, Clock::now());
    settle(1500);  // the decodes ahead of the last step end
    const double rss = statusBytes("VmRSS");
    std::printf("baseline=%.0f rss=%.0f peak=%.0f ahead=%zu steps_ms=%.1f\n", baseline, rss, statusBytes("VmHWM"),
                v.app.viewer().store.aheadBytes(), stepsMs);
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------- The parent

std::string runChild(std::size_t budget, const std::string& folder) {
    return runSelf({"--child", std::to_string(budget), folder}, 300'000);
}

void report(std::size_t budget, const std::string& line) {
    const double baseline = field(line, "baseline"), rss = field(line, "rss"), ahead = field(line, "ahead");
    std::printf("read-ahead budget %4.0f MiB: baseline %6.1f MiB, picture %5.1f MiB, held ahead %6.1f MiB; "
                "resident after %d steps %6.1f MiB (peak %6.1f MiB), steps took %.1f s\n",
                double(budget) / kMiB, baseline / kMiB, kPicture / kMiB, ahead / kMiB, kFiles, rss / kMiB,
                field(line, "peak") / kMiB, field(line, "steps_ms") / 1000);
    if (budget > 0) {
        const double held = baseline + kPicture + ahead, bound = baseline + kPicture + double(budget);
        std::printf("    resident / (baseline + picture + held ahead) = %.3f; baseline + picture + budget = %.1f MiB: %s\n",
                    rss / held, bound / kMiB, rss <= bound ? "within" : "OVER");
    } else {
        const double bound = 1.1 * (baseline + kPicture);
        std::printf("    resident / (baseline + picture) = %.3f; 1.1 x (baseline + picture) = %.1f MiB: %s\n",
                    rss / (baseline + kPicture), bound / kMiB, rss <= bound ? "within" : "OVER");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        BenchApplication app(argc, argv);
        return child(std::size_t(std::stoull(argv[2])), argv[3]);
    }
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    TempDir dir("steps-memory-bench");
    {
        int argc0 = 1;
        QGuiApplication maker(argc0, argv);  // QImageWriter needs no window, only the image plug-ins
        for (int p = 0; p < kPhotos; ++p) writeJpeg(dir.file("photo" + std::to_string(p) + ".jpg"), photoLike(kWidth, kHeight, unsigned(p + 1)));
    }
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        copyFile(dir.file("photo" + std::to_string(i % kPhotos) + ".jpg"), dir.file(name));
    }
    for (int p = 0; p < kPhotos; ++p) std::filesystem::remove(dir.file("photo" + std::to_string(p) + ".jpg"));
    std::printf("platform: %s, load average before: %s\n", platform.c_str(), loadAverage().c_str());
    for (const std::size_t budget : {kReadAheadBytes, std::size_t{0}}) report(budget, runChild(budget, dir.path()));
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
