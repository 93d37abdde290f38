// The first view of a JPEG XL picture never opened before: a 12-megapixel
// (4000 x 3000) photo-like lossy file of a tint of its own, under a .jpg name.
//
//   on screen  the viewer (build/plix, a child process in a private
//              1280 x 1024 Xvfb with openbox) shows a folder holding one fresh
//              copy of the file under a name never listed before; a real
//              click (XTest) on its entry in the ordered list -> the window's
//              picture area shows the file's tint at its far corner, read
//              back from the X server. The picture comes whole: no part of it
//              before.
//   beside     djxl's whole decode of the same file (its output discarded),
//              as a child process, just before each open, with its own
//              threads (the machine's) and with two as the viewer's decoder
//              has; libjxl in this process (file read, decoded to 8-bit RGBA,
//              the machine's threads); qimgv, nsxiv and feh started on a
//              fresh copy -> its tint on screen (those that show it)
//
// Plain program: bench/jxl_first_view_bench [--runs=7] [--plix=PATH] [--only=plix,feh,...]
// Medians over the runs; goal: on screen <= 1.0 x djxl.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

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

// The picture as libjxl's encoder makes a photo of it at its defaults (distance 1).
void writeJxl(const std::string& path, const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()) * 3);
    for (int y = 0; y < rgb.height(); ++y)
        samples.insert(samples.end(), rgb.constScanLine(y), rgb.constScanLine(y) + std::size_t(rgb.width()) * 3);
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(rgb.width());
    info.ysize = std::uint32_t(rgb.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_FALSE;
    JxlEncoderSetBasicInfo(enc, &info);
    JxlColorEncoding colour{};
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) != JXL_ENC_SUCCESS)
        die("libjxl cannot encode the picture");
    JxlEncoderCloseInput(enc);
    std::vector<std::uint8_t> out(1 << 20);
    std::uint8_t* next = out.data();
    std::size_t room = out.size();
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    while ((status = JxlEncoderProcessOutput(enc, &next, &room)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const std::size_t used = std::size_t(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        room = out.size() - used;
    }
    if (status != JXL_ENC_SUCCESS) die("libjxl cannot encode the picture");
    out.resize(std::size_t(next - out.data()));
    JxlEncoderDestroy(enc);
    JxlThreadParallelRunnerDestroy(runner);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// ---------------------------------------------------------------- beside

// djxl's whole decode of the file, its output discarded, as a child process.
double djxlMs(const std::string& file, int threads) {
    std::vector<std::string> args{"djxl", file};
    if (threads > 0) args.push_back("--num_threads=" + std::to_string(threads));
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args);
    int status = 0;
    if (pid < 0 || !reap(pid, 60'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("djxl failed (Debian's libjxl-tools installs it)");
    return msBetween(t0, Clock::now());
}

// libjxl here: the file read, then decoded whole into 8-bit RGBA on the machine's threads.
double libjxlMs(const std::string& file) {
    const auto t0 = Clock::now();
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, bytes.data(), bytes.size());
    JxlDecoderCloseInput(dec);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> pixels;
    JxlBasicInfo info{};
    for (bool done = false; !done;) {
        switch (JxlDecoderProcessInput(dec)) {
        case JXL_DEC_BASIC_INFO: JxlDecoderGetBasicInfo(dec, &info); break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            pixels.resize(std::size_t(info.xsize) * info.ysize * 4);
            JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), pixels.size());
            break;
        case JXL_DEC_FULL_IMAGE: done = true; break;
        default: die("libjxl cannot decode " + file);
        }
    }
    JxlDecoderDestroy(dec);
    JxlThreadParallelRunnerDestroy(runner);
    return msBetween(t0, Clock::now());
}

// ---------------------------------------------------------------- the viewers

// A fresh viewer showing the file's folder; the click on its entry -> the tint
// at the picture area's far corner.
double plixOnScreen(ScreenReader& s, const std::string& binary, const std::string& scratch, const std::string& file,
                    long& readBeforeClick) {
    const std::string config = scratch + "/plix-config";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/PLIX.conf") << "[TAWREN]\nfolda1=/\nfolda2=" << folderOf(file) << "\n";
    const pid_t pid = spawn({"sh", "-c", "cd / && exec \"$0\"", binary}, {"XDG_CONFIG_HOME=" + config});
    const XWindow window = s.windowOf(pid, 15000);
    if (!window) die("plix showed no window");
    ::usleep(1'500'000);  // maximised, start-up picture painted
    const long read0 = rcharOf(pid);
    const QRect w = s.rectOf(window);
    const int menu = 18;  // the menu bar above the client area
    auto at = [&](int x, int y) { s.click(w.x() + x, w.y() + menu + y); };
    const QPoint probe{w.x() + w.width() - 60, w.y() + w.height() - 60};
    if (s.tintAt(probe.x(), probe.y()) == kTint) die("the start-up window already shows the tint");
    at(108, 160);  // "位置読込": the saved folder, which fills the ordered list
    ::usleep(700'000);
    readBeforeClick = std::max(readBeforeClick, rcharOf(pid) - read0);
    const auto t0 = Clock::now();
    at(400, 8);  // the ordered list's first (and only) entry
    double ms = NAN;
    if (auto seen = settle(s, probe, kTint, 10000, 0)) ms = msBetween(t0, *seen);
    stopChild(pid);
    return ms;
}

// A peer started on the file -> its tint on screen (start-up included); nan
// when it does not show it.
double peerOnScreen(ScreenReader& s, const std::vector<std::string>& args, const std::string& home) {
    std::filesystem::create_directories(home);
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    if (pid < 0) die("cannot start " + args[0]);
    const XWindow window = s.windowOf(pid, 15000);
    double ms = NAN;
    if (window) {
        const QRect w = s.rectOf(window);
        if (auto seen = settle(s, {w.x() + w.width() / 2, w.y() + w.height() / 3}, kTint, 10000, 0))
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

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "7"));
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const std::string only = option(argc, argv, "only", "");
    const auto wanted = [&](const std::string& who) { return only.empty() || only.find(who) != std::string::npos; };

    TempDir dir("jxl-first-view-bench");
    const std::string original = dir.path() + "/photo.src";
    writeJxl(original, tinted(kTint, 401, kWidth, kHeight));
    const double fileMB = double(std::filesystem::file_size(original)) / 1e6;
    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());

    std::vector<double> plix, djxl, djxl2, lib;
    long readBeforeClick = 0;
    if (wanted("plix"))
        for (int i = 0; i < runs; ++i) {
            const std::string file = freshCopy(dir.path(), original, "plix");
            djxl.push_back(djxlMs(file, 0));  // same load, just before
            djxl2.push_back(djxlMs(file, 2));
            lib.push_back(libjxlMs(file));
            const double ms = plixOnScreen(screen, binary, dir.path(), file, readBeforeClick);
            if (std::isnan(ms)) die("plix did not show " + file);
            plix.push_back(ms);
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
            ms.push_back(peerOnScreen(screen, peerArgs(peer, freshCopy(dir.path(), original, peer)), dir.path() + "/" + peer + "-home"));
        std::printf("  %-6s [%s] ms\n", peer, runsText(ms, 1).c_str());
        peers.push_back({peer, median(ms)});
    }

    std::printf("\n4000 x 3000 JPEG XL (%.1f MB), medians of %d runs:\n", fileMB, runs);
    if (!plix.empty()) {
        std::printf("  plix click -> on screen (whole)           %7.1f ms  [%s]\n", median(plix), runsText(plix, 1).c_str());
        std::printf("    (read by plix between its window and the click: at most %ld KB)\n", readBeforeClick / 1024);
        std::printf("  djxl whole, the machine's threads         %7.1f ms  [%s]\n", median(djxl), runsText(djxl, 1).c_str());
        std::printf("  djxl whole, two threads                   %7.1f ms  [%s]\n", median(djxl2), runsText(djxl2, 1).c_str());
        std::printf("  libjxl in-process whole, machine threads  %7.1f ms  [%s]\n", median(lib), runsText(lib, 1).c_str());
        std::printf("  on screen / djxl  %.3f  (goal <= 1.0): %s; / djxl on two threads %.3f\n", median(plix) / median(djxl),
                    verdict(median(plix) / median(djxl), 1.0), median(plix) / median(djxl2));
    }
    for (const auto& [name, ms] : peers)
        std::printf("  %-6s start -> on screen %7.1f ms%s\n", name.c_str(), ms, std::isnan(ms) ? " (did not show it)" : "");
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
