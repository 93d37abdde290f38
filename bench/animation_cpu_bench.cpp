// CPU use of an animated GIF on show: viewer windows at once on a private
// Xvfb with openbox, each a child process of this program, for a fixed time.
// One shows a 500 x 500 GIF of 20 frames of 128-colour noise at 10 frames per
// second, played for ever, every frame different over the whole picture;
// another a still GIF of the same noise. Both run the title marquee, so the
// difference between their CPU times (user + system, all threads, read from
// /proc) is what the animation costs: each frame decoded once on a worker and
// kept (the frames fit in the small budget), shown again on every play,
// painted. nsxiv (Debian's package; left out when missing) shows the same
// file beside them, animated (-a), in the same run. A third viewer shows an
// animation of 500 frames of stripes, too many to keep: the memory a window
// holds (resident at the end, and its peak once on show) must not grow with
// the frames, only by about two frames over the still picture. A fourth shows
// an animated lossy WebP of the same size, frames and rate (20 frames of
// noise, libwebp at quality 90, each over the whole canvas), under a .jpg
// name as a browser saves one, beside nsxiv on the same file.
//
//   animation_cpu_bench [--seconds=60]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "cpu_children.h"
#include "support/gif_maker.h"
#include "support/webp_maker.h"

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kSide = 500;
constexpr int kFrames = 20;
constexpr int kDelayCs = 10;  // 10 frames a second

// `frames` frames of noise over a palette of 128 colours, each code written
// as it is (noise does not compress) with a clear code before every 120, so
// that the codes stay 8 bits wide.
std::vector<std::uint8_t> makeNoise(int frames) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', kSide & 0xFF, kSide >> 8, kSide & 0xFF, kSide >> 8,
                                     0xF6, 0, 0};  // a global palette of 128 entries
    std::mt19937 random(11);
    for (int i = 0; i < 128; ++i)
        for (int c = 0; c < 3; ++c) out.push_back(std::uint8_t(random()));
    const std::uint8_t loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), std::begin(loop), std::end(loop));
    for (int f = 0; f < frames; ++f) {
        const std::uint8_t head[] = {0x21, 0xF9, 4, 4, kDelayCs, 0, 0, 0,  // kept under the next, 100 ms
                                     0x2C, 0, 0, 0, 0, kSide & 0xFF, kSide >> 8, kSide & 0xFF, kSide >> 8, 0, 7};
        out.insert(out.end(), std::begin(head), std::end(head));
        std::vector<std::uint8_t> codes;  // 8 bits each: a byte a code
        for (int i = 0; i < kSide * kSide; ++i) {
            if (i % 120 == 0) codes.push_back(128);  // clear
            codes.push_back(std::uint8_t(random() % 128));
        }
        codes.push_back(129);  // end
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
            out.push_back(std::uint8_t(n));
            out.insert(out.end(), codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

void writeGif(const std::string& path, const std::vector<std::uint8_t>& gif) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
}

// Diagonal stripes of the four colours, moved on by a quarter of a stripe
// each frame, LZW-compressed as encoders write them.
std::vector<std::uint8_t> makeAnimation(int frames) {
    test::GifRecipe s;
    s.width = s.height = kSide;
    s.loops = 0;
    s.packed = true;
    for (int f = 0; f < frames; ++f) {
        test::GifFrame frame = test::gifFill(s, 0, kDelayCs);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                frame.pixels[std::size_t(y * kSide + x)] = std::uint8_t((x + y + 4 * f) / 16 % 4);
        s.frames.push_back(std::move(frame));
    }
    return test::makeGif(s);
}

// `frames` frames of noise over the whole canvas, lossy at quality 90, each
// replacing the one before (no blend, no dispose), 100 ms each, for ever.
std::vector<std::uint8_t> makeNoiseWebp(int frames) {
    std::vector<test::WebpChunk> chunks{test::webpExtended(0x02, kSide, kSide)};  // animated, opaque
    test::WebpBytes anim;
    test::webpLe(anim, 0xFF000000u, 4);  // the background colour
    test::webpLe(anim, 0, 2);            // for ever
    chunks.push_back({"ANIM", anim});
    std::mt19937 random(12);
    for (int f = 0; f < frames; ++f) {
        std::vector<unsigned char> rgba(std::size_t(kSide) * kSide * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 0xFF : static_cast<unsigned char>(random());
        test::WebpBytes d;
        test::webpLe(d, 0, 3);
        test::webpLe(d, 0, 3);
        test::webpLe(d, kSide - 1, 3);
        test::webpLe(d, kSide - 1, 3);
        test::webpLe(d, kDelayCs * 10, 3);
        d.push_back(2);  // no blend, no dispose
        for (const test::WebpChunk& c : test::webpEncoded(rgba, kSide, kSide, false, 90)) {
            const test::WebpBytes b = test::webpChunkBytes(c);
            d.insert(d.end(), b.begin(), b.end());
        }
        chunks.push_back({"ANMF", d});
    }
    return test::webpRiff(chunks);
}

// The viewer, maximised, showing the one picture of a folder of its own (a
// GIF of `frames` frames, or the animated WebP); prints how often Image1 took
// a new picture from ready to the end.
int viewerChild(int frames, bool webp = false) {
    TempDir dir("animation-bench");
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    // Made before the viewer starts: only the viewer's memory is measured.
    const std::string name = webp ? "picture.jpg" : "picture.gif";
    writeGif(pictures + "/" + name, webp ? makeNoiseWebp(frames) : frames <= kFrames ? makeNoise(frames) : makeAnimation(frames));
    if (::chdir(dir.path().c_str()) != 0) die("cannot enter the folder");  // started beside the pictures
    QuitOnTerm quit;
    LiveViewer::Options o;
    o.width = 0;
    LiveViewer v(o);
    v.goTo(pictures);
    if (v.form().FILE2.listCount() != 1 || v.form().FILE2.list(0) != name)
        die("the ordered list does not hold the picture alone");
    v.form().FILE2.setListIndex(0);
    long shown = 0;
    v.form().Image1.changed.connect([&shown](Prop p) {
        if (p == Prop::Picture) ++shown;
    });
    settle(1500);
    if (!v.form().Image1.picture() || v.form().Image1.picture()->width() != kSide) die("the picture is not on show");
    resetPeak();
    ready();
    const long before = shown;
    QApplication::exec();
    std::printf("pictures shown=%ld, resident %.1f MB, peak %.1f MB\n", shown - before, statusBytes("VmRSS") / 1e6,
                statusBytes("VmHWM") / 1e6);
    return 0;
}

bool haveNsxiv() {
    const pid_t p = spawn({"sh", "-c", "command -v nsxiv"});
    int st = 0;
    return p > 0 && reap(p, 5000, &st) && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

int parent(int seconds) {
    XServer x;
    x.start(1920, 1080, true);
    std::printf("private X server %s with openbox; load average before: %s\n", x.display().c_str(),
                loadAverage().c_str());
    std::fflush(stdout);

    Child animated("animated"), still("still"), long500("animated-500"), webp("animated-webp");
    for (Child* c : {&animated, &still, &long500, &webp})
        if (c->readLine(60'000) != "ready") die("the " + c->role + " child did not come up");
    // nsxiv beside them, the same file animated in a window of its own.
    TempDir dir("animation-bench-nsxiv");
    writeGif(dir.file("noise.gif"), makeNoise(kFrames));
    const pid_t nsxiv = haveNsxiv() ? spawn({"nsxiv", "-a", "-g", "800x600", dir.file("noise.gif")},
                                            {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.path()})
                                    : -1;
    writeGif(dir.file("noise.webp"), makeNoiseWebp(kFrames));
    const pid_t nsxivWebp = nsxiv > 0 ? spawn({"nsxiv", "-a", "-g", "800x600", dir.file("noise.webp")},
                                              {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.path()})
                                      : -1;
    if (nsxiv < 0) std::printf("nsxiv is not installed (Debian package nsxiv): left out\n");
    const int nsxivCleanup = Cleanups::get().add([nsxiv, nsxivWebp] {
        if (nsxiv > 0) stopChild(nsxiv);
        if (nsxivWebp > 0) stopChild(nsxivWebp);
    });
    ::sleep(3);

    const Cpu a0 = cpuOf(animated.pid), s0 = cpuOf(still.pid), l0 = cpuOf(long500.pid), x0 = cpuOf(x.serverPid());
    const Cpu n0 = nsxiv > 0 ? cpuOf(nsxiv) : Cpu{}, w0 = cpuOf(webp.pid);
    const Cpu nw0 = nsxivWebp > 0 ? cpuOf(nsxivWebp) : Cpu{};
    const Clock::time_point t0 = Clock::now();
    ::sleep(static_cast<unsigned>(seconds));
    const Cpu a1 = cpuOf(animated.pid), s1 = cpuOf(still.pid), l1 = cpuOf(long500.pid), x1 = cpuOf(x.serverPid());
    const Cpu n1 = nsxiv > 0 ? cpuOf(nsxiv) : Cpu{}, w1 = cpuOf(webp.pid);
    const Cpu nw1 = nsxivWebp > 0 ? cpuOf(nsxivWebp) : Cpu{};
    const double wall = msBetween(t0, Clock::now()) / 1000;
    Cleanups::get().remove(nsxivCleanup);
    if (nsxiv > 0) stopChild(nsxiv);
    if (nsxivWebp > 0) stopChild(nsxivWebp);

    const std::string animatedPictures = animated.finish(), stillPictures = still.finish(),
                      longPictures = long500.finish(), webpPictures = webp.finish();
    auto line = [wall](const char* what, const Cpu& b, const Cpu& e, const std::string& extra) {
        const double sched = e.schedSeconds - b.schedSeconds;
        std::printf("%-24s %8.3f s CPU (%6.3f %% of one core)%s\n", what, sched, 100.0 * sched / wall, extra.c_str());
        return sched;
    };
    std::printf("over %.1f s (%.0f frames due at 10 a second):\n", wall, wall * 100 / kDelayCs);
    const double a = line("viewer, animated GIF", a0, a1, ", " + animatedPictures);
    const double s = line("viewer, still GIF", s0, s1, ", " + stillPictures);
    line("Xvfb (all of them)", x0, x1, "");
    std::printf("the animation costs %.3f %% of one core (goal: at most about 2 %%, and no more than nsxiv)\n",
                100.0 * (a - s) / wall);
    if (nsxiv > 0) line("nsxiv, the same GIF", n0, n1, " (all of it: its window, its frames, its painting)");
    std::printf("viewer animated, all of it: %.3f %% of one core\n", 100.0 * a / wall);
    line("viewer, 500 frames", l0, l1, ", " + longPictures);
    const double w = line("viewer, animated WebP", w0, w1, ", " + webpPictures);
    std::printf("the WebP's animation costs %.3f %% of one core over the still picture\n", 100.0 * (w - s) / wall);
    if (nsxivWebp > 0) {
        const double n = line("nsxiv, the same WebP", nw0, nw1, " (all of it)");
        std::printf("viewer animated WebP, all of it: %.3f %% of one core (goal <= nsxiv's %.3f %%: %s)\n",
                    100.0 * w / wall, 100.0 * n / wall, w <= n ? "met" : "NOT MET");
    }
    std::printf("memory: a frame is %.1f MB; the 500-frame window may hold about two more than the still one\n",
                double(kSide) * kSide * 4 / 1e6);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CpuBenchOptions options = cpuBenchOptions(argc, argv);
    const std::string& role = options.role;
    if (role.empty()) return parent(options.seconds);
    int qtArgc = 1;
    BenchApplication app(qtArgc, argv);
    if (role == "animated") return viewerChild(kFrames);
    if (role == "animated-500") return viewerChild(500);
    if (role == "still") return viewerChild(1);
    if (role == "animated-webp") return viewerChild(kFrames, true);
    die("unknown role " + role);
}
