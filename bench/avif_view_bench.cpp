// The first view of an AVIF never opened before: a 12-megapixel (4000 x 3000)
// photo-like picture of a tint of its own, made by libavif's encoder (aom,
// 4:2:0, 8 bits), under a .jpg name.
//
//   on screen  the viewer (build/plix, a child process in a private
//              1280 x 1024 Xvfb with openbox) shows a folder holding one
//              fresh copy of the file under a name never listed before; a
//              real click (XTest) on its entry in the ordered list -> the
//              window's picture area shows the file's tint, read back from the
//              X server. AVIF is decoded whole, so that is the whole decode.
//   beside     avifdec's whole decode of the same file (to a Y4M file, the
//              cheapest output it writes), with its one thread (its default)
//              and with the viewer's two; libavif in this process (the file
//              read, decoded with two threads and turned into 32-bit BGRA);
//              qimgv, nsxiv and feh started on a fresh copy -> its tint on
//              screen (start-up included; a peer that shows nothing in 15 s
//              reads no AVIF)
//
// Plain program: bench/avif_view_bench [--runs=7] [--plix=PATH] [--only=plix,feh,...]
// Medians over the runs; goal: click -> on screen <= 1.0 x avifdec's whole decode.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <avif/avif.h>

#include <cstdio>
#include <fstream>
#include <thread>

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

void writeAvif(const std::string& path, const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    avifImage* image = avifImageCreate(std::uint32_t(rgba.width()), std::uint32_t(rgba.height()), 8, AVIF_PIXEL_FORMAT_YUV420);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.ignoreAlpha = AVIF_TRUE;
    rgb.pixels = const_cast<std::uint8_t*>(rgba.constBits());
    rgb.rowBytes = std::uint32_t(rgba.bytesPerLine());
    if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) die("cannot convert the picture to YUV");
    avifEncoder* encoder = avifEncoderCreate();
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = int(std::thread::hardware_concurrency());
    encoder->minQuantizer = 20;
    encoder->maxQuantizer = 30;
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder, image, &out) != AVIF_RESULT_OK) die("the AVIF encoder failed");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data), std::streamsize(out.size));
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
}

// avifdec's whole decode, as a child process.
double avifdecMs(const std::string& file, const std::string& scratch, int jobs) {
    const std::string out = scratch + "/avifdec.y4m";
    const auto t0 = Clock::now();
    const pid_t pid = spawn({"avifdec", "-j", std::to_string(jobs), file, out});
    int status = 0;
    if (pid < 0 || !reap(pid, 60'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("avifdec failed (Debian's libavif-bin installs it)");
    const double ms = msBetween(t0, Clock::now());
    std::filesystem::remove(out);
    return ms;
}

// libavif here: the file read, decoded with two threads, turned into 32-bit BGRA.
double libavifMs(const std::string& file) {
    const auto t0 = Clock::now();
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    avifDecoder* decoder = avifDecoderCreate();
    decoder->maxThreads = 2;
    if (avifDecoderSetIOMemory(decoder, bytes.data(), bytes.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder) != AVIF_RESULT_OK || avifDecoderNextImage(decoder) != AVIF_RESULT_OK)
        die("libavif cannot decode " + file);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    std::vector<std::uint8_t> pixels(std::size_t(rgb.width) * rgb.height * 4);
    rgb.pixels = pixels.data();
    rgb.rowBytes = rgb.width * 4;
    if (avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK) die("libavif cannot convert " + file);
    avifDecoderDestroy(decoder);
    return msBetween(t0, Clock::now());
}

// A fresh viewer showing the file's folder; the click on its entry -> the tint on screen.
double plixView(ScreenReader& s, const std::string& binary, const std::string& scratch, const std::string& file) {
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

// A peer started on the file -> its tint on screen (start-up included).
double peerView(ScreenReader& s, const std::vector<std::string>& args, const std::string& home) {
    std::filesystem::create_directories(home);
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    if (pid < 0) die("cannot start " + args[0]);
    const XWindow window = s.windowOf(pid, 15000);
    double ms = NAN;
    if (window) {
        const QRect w = s.rectOf(window);
        if (auto seen = settle(s, {w.x() + w.width() / 2, w.y() + w.height() / 3}, kTint, 15000, 0)) ms = msBetween(t0, *seen);
    }
    stopChild(pid);
    return ms;
}

std::vector<std::string> peerArgs(const std::string& peer, const std::string& file) {
    if (peer == "qimgv") return {"qimgv", file};
    if (peer == "nsxiv") return {"nsxiv", "-g", "1280x1000+0+0", file};
    return {"feh", "-g", "1280x1000+0+0", file};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "7"));
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const std::string only = option(argc, argv, "only", "");
    auto wanted = [&only](const char* name) { return only.empty() || only.find(name) != std::string::npos; };

    TempDir dir("avif-view-bench");
    const std::string original = dir.path() + "/photo.src";
    writeAvif(original, tinted(kTint, 303, kWidth, kHeight));
    std::printf("a 4000 x 3000 AVIF of %.1f MB\nload average before: %s\n",
                double(std::filesystem::file_size(original)) / 1e6, loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    std::vector<double> plix, avifdec1, avifdec2, libavif;
    for (int i = 0; i < runs && wanted("plix"); ++i) {
        const std::string file = freshCopy(dir.path(), original, "plix");
        avifdec1.push_back(avifdecMs(file, dir.path(), 1));  // same load, just before
        avifdec2.push_back(avifdecMs(file, dir.path(), 2));
        libavif.push_back(libavifMs(file));
        plix.push_back(plixView(screen, binary, dir.path(), file));
        if (std::isnan(plix.back())) die("plix did not show " + file);
    }
    std::vector<std::pair<std::string, double>> peers;
    for (const char* peer : {"qimgv", "nsxiv", "feh"}) {
        if (!wanted(peer)) continue;
        if (!installed(peer)) {
            std::printf("%s is not installed (Debian package %s): left out\n", peer, peer);
            continue;
        }
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i)
            ms.push_back(peerView(screen, peerArgs(peer, freshCopy(dir.path(), original, peer)), dir.path() + "/" + peer + "-home"));
        peers.push_back({peer, median(ms)});
    }

    std::printf("\nmedians of %d runs:\n", runs);
    if (!plix.empty()) {
        const double mine = median(plix), dec1 = median(avifdec1);
        std::printf("  plix click -> on screen           %7.1f ms  [%s]\n", mine, runsText(plix, 1).c_str());
        std::printf("  avifdec whole (one thread)        %7.1f ms  [%s]\n", dec1, runsText(avifdec1, 1).c_str());
        std::printf("  avifdec whole (two threads)       %7.1f ms  [%s]\n", median(avifdec2), runsText(avifdec2, 1).c_str());
        std::printf("  libavif in-process (two threads)  %7.1f ms  [%s]\n", median(libavif), runsText(libavif, 1).c_str());
        std::printf("  on screen / avifdec   %.3f  (goal <= 1.00): %s\n", mine / dec1, verdict(mine / dec1, 1.0));
    }
    for (const auto& [name, ms] : peers)
        std::printf("  %-6s start -> on screen %7.1f ms%s\n", name.c_str(), ms, std::isnan(ms) ? " (shows nothing: reads no AVIF)" : "");
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
