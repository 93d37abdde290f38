// The first view of a WebP never opened before: a 12-megapixel (4000 x 3000)
// photo-like lossy WebP (libwebp's encoder at quality 90), under a .jpg name.
//
//   first screenful  the viewer (build/plix, a child process in a private
//                    1280 x 1024 Xvfb with openbox) shows a folder holding one
//                    fresh copy of the file under a name never listed before; a
//                    real click (XTest) on its entry in the ordered list -> the
//                    far corner of the window's picture area shows the file's
//                    tint, read back from the X server
//   whole            in-process (LiveViewer, same Xvfb): FILE2's selection
//                    moved to a fresh copy -> the picture on Image1 is whole,
//                    and -> that whole picture painted and taken by the server
//   beside           dwebp's whole decode of the same file (to a PPM in
//                    /dev/null), just before each open; libwebp in this
//                    process (file read, WebPDecode into premultiplied BGRA)
//                    and in the in-process viewer's just before each of its
//                    opens; qimgv, nsxiv and feh started on a fresh copy -> its
//                    tint on screen
//
// Plain program: bench/webp_first_view_bench [--runs=7] [--plix=PATH] [--only=plix,feh,...]
// Medians over the runs; goals: click -> on screen <= 1.0 x dwebp, first
// screenful <= 0.35 x dwebp.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdio>
#include <fstream>

#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix;
using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kTint = 3;

std::vector<unsigned char> readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWebp(const std::string& path, const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGBA(rgba.constBits(), rgba.width(), rgba.height(), int(rgba.bytesPerLine()), 90, &out);
    if (size == 0) die("cannot encode " + path);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), std::streamsize(size));
    WebPFree(out);
}

// ---------------------------------------------------------------- beside

double dwebpMs(const std::string& file) {
    const auto t0 = Clock::now();
    const pid_t pid = spawn({"dwebp", "-quiet", file, "-ppm", "-o", "/dev/null"});
    int status = 0;
    if (pid < 0 || !reap(pid, 30'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("dwebp failed (Debian's webp installs it)");
    return msBetween(t0, Clock::now());
}

// libwebp here: the file read, then decoded whole into premultiplied BGRA.
double libwebpMs(const std::string& file) {
    const auto t0 = Clock::now();
    const std::vector<unsigned char> bytes = readAll(file);
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w != kWidth || h != kHeight) die("libwebp cannot read " + file);
    if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), w * 4)) die("libwebp cannot decode " + file);
    return msBetween(t0, Clock::now());
}

// ---------------------------------------------------------------- the viewer as a child

// A fresh viewer showing the file's folder; the click on its entry -> the tint
// at the far corner of the picture area (the first screenful's last rows).
double plixFirstView(ScreenReader& s, const std::string& binary, const std::string& scratch, const std::string& file) {
    const std::string config = scratch + "/plix-config";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folderOf(file) << "\n";
    const pid_t pid = spawn({"sh", "-c", "cd / && exec \"$0\"", binary}, {"XDG_CONFIG_HOME=" + config});
    const XWindow window = s.windowOf(pid, 15000);
    if (!window) die("plix showed no window");
    ::usleep(1'500'000);  // maximised, start-up picture painted
    const QRect w = s.rectOf(window);
    const int menu = 18;  // the menu bar above the client area
    auto at = [&](int x, int y) { s.click(w.x() + x, w.y() + menu + y); };
    const QPoint probe{w.x() + w.width() - 60, w.y() + w.height() - 60};
    if (s.tintAt(probe.x(), probe.y()) == kTint) die("the start-up window already shows the tint");
    at(108, 160);  // "位置読込": the saved folder, which fills the ordered list
    ::usleep(700'000);
    const auto t0 = Clock::now();
    at(400, 8);  // the ordered list's first (and only) entry
    double ms = NAN;
    if (auto seen = settle(s, probe, kTint, 10000, 0)) ms = msBetween(t0, *seen);
    stopChild(pid);
    return ms;
}

double peerView(ScreenReader& s, const std::vector<std::string>& args, const std::string& home) {
    std::filesystem::create_directories(home);
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    if (pid < 0) die("cannot start " + args[0]);
    const XWindow window = s.windowOf(pid, 15000);
    double ms = NAN;
    if (window) {
        const QRect w = s.rectOf(window);
        if (auto seen = settle(s, {w.x() + w.width() / 2, w.y() + w.height() / 3}, kTint, 15000, 0))
            ms = msBetween(t0, *seen);
    }
    stopChild(pid);
    return ms;
}

std::vector<std::string> peerArgs(const std::string& peer, const std::string& file) {
    if (peer == "qimgv") return {"qimgv", file};
    if (peer == "nsxiv") return {"nsxiv", "-g", "1280x1000+0+0", file};
    return {"feh", "-g", "1280x1000+0+0", file};
}

// ---------------------------------------------------------------- the viewer in this process

// Child role: FILE2's selection moved to a fresh copy, runs times; prints one
// line per run "first=... whole=... painted=... lib=...".
int inProcess(int argc, char** argv, const std::string& original, const std::string& scratch, int runs) {
    BenchApplication app(argc, argv);
    LiveViewer::Options o;
    o.width = 0;  // maximised, as the program leaves it
    o.height = 0;
    LiveViewer v(o);
    QWidget& picture = v.widget(v.form().Image1);
    benchApp().watch(&picture);
    for (int run = 0; run < runs; ++run) {
        const std::string file = freshCopy(scratch, original, "in-process");
        const double lib = libwebpMs(file);
        v.goTo(folderOf(file));
        ListBox& list = v.form().FILE2;
        if (list.listCount() != 1 || list.listIndex() != -1) die("the ordered list is not the one fresh entry");
        settle(300);
        const long before = benchApp().frames();
        const PicturePtr old = v.form().Image1.picture();
        const auto t0 = Clock::now();
        list.setListIndex(0);
        std::optional<Clock::time_point> first, whole;
        const auto end = t0 + std::chrono::seconds(20);
        long framesBefore = 0;
        while (!whole && Clock::now() < end) {
            framesBefore = benchApp().frames();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const PicturePtr p = v.form().Image1.picture();
            const bool ours = p && p != old && p->width() == kWidth && p->height() == kHeight;
            if (!first && ours && benchApp().frames() > before) {
                QGuiApplication::sync();
                first = Clock::now();
            }
            if (ours && isWhole(*p)) whole = Clock::now();
        }
        if (!first || !whole) die("the picture did not come whole in 20 s");
        const auto painted = waitForFrame(framesBefore, 300);
        std::printf("first=%.2f whole=%.2f painted=%.2f lib=%.2f\n", msBetween(t0, *first), msBetween(t0, *whole),
                    painted ? msBetween(t0, *painted) : NAN, lib);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "7"));
    const std::string inProcessFile = option(argc, argv, "in-process", "");
    if (!inProcessFile.empty()) return inProcess(argc, argv, inProcessFile, option(argc, argv, "scratch", ""), runs);
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const std::string only = option(argc, argv, "only", "");

    TempDir dir("webp-first-view-bench");
    const std::string original = dir.path() + "/photo.src";
    writeWebp(original, tinted(kTint, 401, kWidth, kHeight));
    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());

    std::vector<double> click, dwebp, libwebp;
    std::vector<double> first, whole, painted, libThere;
    if (only.empty() || only.find("plix") != std::string::npos) {
        for (int i = 0; i < runs; ++i) {
            const std::string file = freshCopy(dir.path(), original, "plix");
            dwebp.push_back(dwebpMs(file));  // same load, just before
            libwebp.push_back(libwebpMs(file));
            const double ms = plixFirstView(screen, binary, dir.path(), file);
            if (std::isnan(ms)) die("plix did not show " + file);
            click.push_back(ms);
        }
        const std::string out = runSelf({"--in-process=" + original, "--scratch=" + dir.path(), "--runs=" + std::to_string(runs)},
                                        300'000);
        for (std::size_t at = 0; (at = out.find("first=", at)) != std::string::npos; ++at) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            first.push_back(field(line, "first"));
            whole.push_back(field(line, "whole"));
            painted.push_back(field(line, "painted"));
            libThere.push_back(field(line, "lib"));
        }
        if (int(whole.size()) != runs) die("the in-process child gave " + std::to_string(whole.size()) + " runs");
    }
    std::vector<std::pair<std::string, double>> peers;
    for (const char* peer : {"qimgv", "nsxiv", "feh"}) {
        if (!only.empty() && only.find(peer) == std::string::npos) continue;
        if (!installed(peer)) {
            std::printf("%s is not installed (Debian package %s): left out\n", peer, peer);
            continue;
        }
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i)
            ms.push_back(peerView(screen, peerArgs(peer, freshCopy(dir.path(), original, peer)), dir.path() + "/" + peer + "-home"));
        peers.push_back({peer, median(ms)});
    }

    std::printf("\nlossy WebP 4000 x 3000 (%.1f MB), medians of %d runs:\n", double(std::filesystem::file_size(original)) / 1e6, runs);
    if (!click.empty()) {
        const double d = median(dwebp);
        std::printf("  plix click -> first screenful on screen  %7.1f ms  [%s]\n", median(click), runsText(click, 1).c_str());
        std::printf("  plix in-process: first screenful %7.1f ms, whole %7.1f ms, whole painted %7.1f ms  [whole %s]\n",
                    median(first), median(whole), median(painted), runsText(whole, 1).c_str());
        std::printf("  dwebp whole to /dev/null                 %7.1f ms  [%s]\n", d, runsText(dwebp, 1).c_str());
        std::printf("  libwebp in-process whole (BGRA)          %7.1f ms  [%s]\n", median(libwebp), runsText(libwebp, 1).c_str());
        std::printf("    the same in the viewer's process, before each open  %7.1f ms\n", median(libThere));
        std::printf("  first screenful / dwebp      %.3f  (goal <= 0.35): %s\n", median(click) / d,
                    median(click) / d <= 0.35 ? "met" : "NOT MET");
        std::printf("  whole painted / dwebp        %.3f  (goal <= 1.00): %s\n", median(painted) / d,
                    median(painted) / d <= 1.0 ? "met" : "NOT MET");
    }
    for (const auto& [name, ms] : peers) std::printf("  %-6s start -> on screen %7.1f ms\n", name.c_str(), ms);
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
