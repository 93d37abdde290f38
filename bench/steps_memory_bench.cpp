// The viewer's resident memory after stepping through a hundred pictures
// (JPEGs of 4000 x 3000, then of 8000 x 6000: four photos, each copied to 25
// files), each step waiting for its picture on screen, set against the
// start-up baseline (the window showing its start-up picture, the folder
// listed), the picture on show (width x height x 4) and the pictures read
// ahead as the picture store counts them; and the peak while stepping. Run
// once with the read-ahead budget the program has and once with none, each
// in a fresh child process of this program. Also the unmaps the window's
// thread made while stepping (munmap is counted in this program, by thread):
// a large picture released must go back to the kernel elsewhere.
//
// Last, a tiny GIF of two frames that declares a screen of 9000 x 9000: its
// peak once on show, with the program's budget.
//
// Goals: with the budget, resident and peak ≤ baseline + picture + budget (and
// the figure beside baseline + picture + what is held ahead); with none,
// resident ≤ 1.1 × (baseline + picture); no unmap of a megabyte or more on
// the window's thread.
//
//   steps_memory_bench [--platform=xvfb|offscreen|display] [--size=WxH]
#include <sys/syscall.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_window.h"
#include "support/gif_maker.h"

// The unmaps this program's own code and Qt's make come here first (the C
// library's malloc unmaps through a name of its own): those of a megabyte or
// more made on the window's thread are counted, with their time, and those
// made elsewhere (the pixel pool's reclaimer).
namespace {
std::atomic<std::thread::id> windowThread{};
std::atomic<long> windowUnmaps{0}, windowUnmapBytes{0}, windowUnmapNs{0}, otherUnmaps{0};
}  // namespace

extern "C" int munmap(void* address, std::size_t length) noexcept {
    const bool large = length >= (std::size_t(1) << 20);
    const bool counted = large && std::this_thread::get_id() == windowThread.load();
    if (large && !counted) otherUnmaps += 1;
    const auto t0 = std::chrono::steady_clock::now();
    const int r = int(::syscall(SYS_munmap, address, length));
    if (counted) {
        windowUnmaps += 1;
        windowUnmapBytes += long(length);
        windowUnmapNs += long(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    return r;
}

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kFiles = 100, kPhotos = 4;
constexpr double kMiB = 1024.0 * 1024.0;
int kWidth = 4000, kHeight = 3000;
double kPicture = 0;


// Runs in the child: prints "key=value" pairs on one line.
int child(std::size_t budget, const std::string& folder) {
    if (::chdir("/") != 0) die("cannot enter /");
    LiveViewer::Options o;
    o.readAheadBytes = budget;
    LiveViewer v(o);
    Form1& f = v.form();
    v.goTo(folder);
    if (f.FILE2.listCount() != kFiles) die("the ordered list does not hold the pictures");
    benchApp().watch(&v.widget(f.Image1));
    settle(300);
    const double baseline = statusBytes("VmRSS");
    resetPeak();
    windowThread = std::this_thread::get_id();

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
    // The decodes after the last step end (the whole of the last picture, the
    // part of the one before it again): 1.5 s for each 12 megapixels.
    settle(int(1500 * std::max(1.0, double(kWidth) * kHeight / 12e6)));
    const double rss = statusBytes("VmRSS");
    std::printf("baseline=%.0f rss=%.0f peak=%.0f ahead=%zu steps_ms=%.1f unmaps=%ld unmap_bytes=%ld unmap_ms=%.3f "
                "other_unmaps=%ld\n",
                baseline, rss, statusBytes("VmHWM"), v.app.viewer().shown.store().aheadBytes(), stepsMs, windowUnmaps.load(),
                windowUnmapBytes.load(), double(windowUnmapNs.load()) / 1e6, otherUnmaps.load());
    std::fflush(stdout);
    return 0;
}

// Runs in the child: the GIF declaring a large screen opened, and its peak
// once it has been on show for a while (its animation, if it plays).
int gifChild(std::size_t budget, const std::string& folder) {
    if (::chdir("/") != 0) die("cannot enter /");
    LiveViewer::Options o;
    o.readAheadBytes = budget;
    LiveViewer v(o);
    Form1& f = v.form();
    v.goTo(folder);
    settle(300);
    const double baseline = statusBytes("VmRSS");
    resetPeak();
    f.FILE2.setListIndex(0);
    runUntil([&f] { return f.Image1.picture() && f.Image1.picture()->width() == kWidth; }, "the GIF on show");
    settle(3000);
    std::printf("baseline=%.0f rss=%.0f peak=%.0f playing=%d\n", baseline, statusBytes("VmRSS"), statusBytes("VmHWM"),
                int(v.app.viewer().shown.animation().playing()));
    std::fflush(stdout);
    return 0;
}

void largeScreenGif() {
    TempDir dir("steps-memory-bench-gif");
    test::GifRecipe s;
    s.width = kWidth;
    s.height = kHeight;
    s.loops = 0;
    for (int i = 0; i < 2; ++i) {
        test::GifFrame frame;
        frame.width = frame.height = 1;
        frame.pixels = {std::uint8_t(i + 1)};
        s.frames.push_back(frame);
    }
    const std::vector<std::uint8_t> gif = test::makeGif(s);
    std::ofstream(dir.file("screen.gif"), std::ios::binary)
        .write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    const std::string line = runSelf({"--child-gif", std::to_string(kReadAheadBytes), dir.path(),
                                      std::to_string(kWidth), std::to_string(kHeight)}, 300'000);
    const double baseline = field(line, "baseline"), peak = field(line, "peak");
    const double bound = baseline + kPicture + double(kReadAheadBytes);
    std::printf("a GIF of %zu bytes declaring %d x %d, read-ahead budget %.0f MiB: baseline %.1f MiB, picture %.1f "
                "MiB, resident %.1f MiB, peak %.1f MiB, %s; baseline + picture + budget = %.1f MiB: peak %s\n",
                gif.size(), kWidth, kHeight, double(kReadAheadBytes) / kMiB, baseline / kMiB, kPicture / kMiB,
                field(line, "rss") / kMiB, peak / kMiB, field(line, "playing") > 0 ? "playing" : "still", bound / kMiB,
                peak <= bound ? "within" : "OVER");
}

// ---------------------------------------------------------------- The parent

std::string runChild(std::size_t budget, const std::string& folder) {
    return runSelf({"--child", std::to_string(budget), folder, std::to_string(kWidth), std::to_string(kHeight)},
                   600'000);
}

void report(std::size_t budget, const std::string& line) {
    const double baseline = field(line, "baseline"), rss = field(line, "rss"), ahead = field(line, "ahead");
    const double peak = field(line, "peak");
    std::printf("%d x %d, read-ahead budget %4.0f MiB: baseline %6.1f MiB, picture %5.1f MiB, held ahead %6.1f MiB; "
                "resident after %d steps %6.1f MiB (peak %6.1f MiB), steps took %.1f s\n",
                kWidth, kHeight, double(budget) / kMiB, baseline / kMiB, kPicture / kMiB, ahead / kMiB, kFiles,
                rss / kMiB, peak / kMiB, field(line, "steps_ms") / 1000);
    std::printf("    unmaps of 1 MiB or more on the window's thread while stepping: %.0f (%.1f MiB, %.3f ms); "
                "on other threads: %.0f\n",
                field(line, "unmaps"), field(line, "unmap_bytes") / kMiB, field(line, "unmap_ms"), field(line, "other_unmaps"));
    if (budget > 0) {
        const double held = baseline + kPicture + ahead, bound = baseline + kPicture + double(budget);
        std::printf("    resident / (baseline + picture + held ahead) = %.3f; baseline + picture + budget = %.1f MiB: "
                    "resident %s, peak %s\n",
                    rss / held, bound / kMiB, rss <= bound ? "within" : "OVER", peak <= bound ? "within" : "OVER");
    } else {
        const double bound = 1.1 * (baseline + kPicture);
        std::printf("    resident / (baseline + picture) = %.3f; 1.1 x (baseline + picture) = %.1f MiB: %s\n",
                    rss / (baseline + kPicture), bound / kMiB, rss <= bound ? "within" : "OVER");
    }
    std::fflush(stdout);
}

std::unique_ptr<TempDir> makeFolder(int width, int height);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-gif") == 0)) {
        kWidth = std::stoi(argv[4]);
        kHeight = std::stoi(argv[5]);
        kPicture = double(kWidth) * kHeight * 4;
        BenchApplication app(argc, argv);
        if (std::strcmp(argv[1], "--child-gif") == 0) return gifChild(std::size_t(std::stoull(argv[2])), argv[3]);
        return child(std::size_t(std::stoull(argv[2])), argv[3]);
    }
    std::vector<std::pair<int, int>> sizes{{4000, 3000}, {8000, 6000}};
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--size=", 7) == 0) {
            int w = 0, h = 0;
            if (std::sscanf(argv[i] + 7, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) die("--size=WxH");
            sizes = {{w, h}};
        }
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    std::vector<std::unique_ptr<TempDir>> folders;
    {
        int argc0 = 1;
        QGuiApplication maker(argc0, argv);  // QImageWriter needs no window, only the image plug-ins
        for (const auto& [w, h] : sizes) folders.push_back(makeFolder(w, h));
    }
    std::printf("platform: %s, load average before: %s\n", platform.c_str(), loadAverage().c_str());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        kWidth = sizes[i].first;
        kHeight = sizes[i].second;
        kPicture = double(kWidth) * kHeight * 4;
        for (const std::size_t budget : {kReadAheadBytes, std::size_t{0}})
            report(budget, runChild(budget, folders[i]->path()));
    }
    kWidth = kHeight = 9000;
    kPicture = 9000.0 * 9000 * 4;
    largeScreenGif();
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

namespace {

std::unique_ptr<TempDir> makeFolder(int width, int height) {
    auto dir = std::make_unique<TempDir>("steps-memory-bench");
    for (int p = 0; p < kPhotos; ++p)
        writeJpeg(dir->file("photo" + std::to_string(p) + ".jpg"), photoLike(width, height, unsigned(p + 1)));
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        copyFile(dir->file("photo" + std::to_string(i % kPhotos) + ".jpg"), dir->file(name));
    }
    for (int p = 0; p < kPhotos; ++p) std::filesystem::remove(dir->file("photo" + std::to_string(p) + ".jpg"));
    return dir;
}

}  // namespace
