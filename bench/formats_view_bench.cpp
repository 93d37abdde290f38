// The first view of a picture never opened before in each format the decoder
// reads besides JPEG: a 12-megapixel (4000 x 3000) photo-like picture of a
// tint of its own, under a .jpg name as a browser saves one. The formats are
// the rows of a table (kFormats): how the file is made, the format's own
// command-line decoder(s) and its library in this process to compare with, and
// whether the format gives its rows in order (a first screenful before the
// whole); the rest is first_view_bench's (first_view.h).
//
//   click            the viewer (build/plix, a child process in a private
//                    1280 x 1024 Xvfb with openbox) shows a folder holding one
//                    fresh copy of the file under a name never listed before; a
//                    real click (XTest) on its entry in the ordered list -> the
//                    far corner of the window's picture area shows the file's
//                    tint, read back from the X server: the first screenful
//                    where rows come in order, else the whole picture
//   whole            in-process (LiveViewer, same Xvfb): FILE2's selection
//                    moved to a fresh copy -> the picture on Image1 is whole,
//                    and -> that whole picture painted and taken by the server
//   beside           the command-line decoder(s) of the same file, just before
//                    each open (the first is the goal's); the library in this
//                    process, and in the in-process viewer's just before each
//                    of its opens; qimgv, nsxiv and feh started on a fresh copy
//                    -> its tint on screen, and on a 1280 x 1000 picture of the
//                    same tint (their start-up and a small decode); none in
//                    15 s: the peer does not read the format
//
// Plain program: bench/formats_view_bench [--runs=5] [--plix=PATH] [--only=png,webp,avif,jxl,plix,feh,...]
// Medians over the runs; goals: on screen whole <= 1.0 x the format's
// decoder, first screenful <= 0.35 x where rows come in order.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <spng.h>
#include <webp/decode.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "first_view.h"
#include "format_files.h"
#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix;
using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

// ---------------------------------------------------------------- the libraries in this process

// libspng here: the file read, then decoded whole into R G B A rows.
double libspngMs(const std::string& file) {
    const auto t0 = Clock::now();
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) die("libspng cannot read " + file);
    std::vector<unsigned char> pixels(size);
    if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) die("libspng cannot decode " + file);
    spng_ctx_free(ctx);
    return msBetween(t0, Clock::now());
}


// libwebp here: the file read, then decoded whole into premultiplied BGRA.
double libwebpMs(const std::string& file) {
    const auto t0 = Clock::now();
    const std::vector<unsigned char> bytes = readAll(file);
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels(std::size_t(kPhotoWidth) * kPhotoHeight * 4);
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w != kPhotoWidth || h != kPhotoHeight) die("libwebp cannot read " + file);
    if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), w * 4)) die("libwebp cannot decode " + file);
    return msBetween(t0, Clock::now());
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

// ---------------------------------------------------------------- the formats

// A command-line decoder of the format: its arguments for the file, the
// output written to `out` (removed after) or discarded.
struct CommandDecoder {
    std::string label;
    std::string tool, package;  // the program, and Debian's package of it
    std::function<std::vector<std::string>(const std::string& file, const std::string& out)> args;
};

struct Format {
    std::string key, name;  // --only's key, and as printed
    int tint;
    unsigned seed;
    std::function<void(const std::string& path, const QImage&)> write;
    std::vector<CommandDecoder> decoders;  // the first is the goal's
    std::string libraryLabel;
    std::function<double(const std::string& file)> library;
    bool rowsInOrder;  // the click sees the first screenful, before the whole
};

const std::vector<Format>& formats() {
    static const std::vector<Format> table{
        {"png", "PNG (RGB)", 3, 401, writePng,
         {{"pngtopnm to /dev/null", "pngtopnm", "netpbm",
           [](const std::string& f, const std::string&) {
               return std::vector<std::string>{"sh", "-c", "exec pngtopnm \"$0\" > /dev/null", f};
           }}},
         "libspng whole (RGBA)", libspngMs, true},
        {"webp", "lossy WebP (libwebp, quality 90)", 5, 402, writeWebp,
         {{"dwebp to a PPM in /dev/null", "dwebp", "webp",
           [](const std::string& f, const std::string&) {
               return std::vector<std::string>{"dwebp", "-quiet", f, "-ppm", "-o", "/dev/null"};
           }}},
         "libwebp whole (premultiplied BGRA)", libwebpMs, true},
        {"avif", "AVIF (aom, 4:2:0, 8 bits)", 7, 303, writeAvif,
         {{"avifdec to Y4M, one thread", "avifdec", "libavif-bin",
           [](const std::string& f, const std::string& out) {
               return std::vector<std::string>{"avifdec", "-j", "1", f, out + ".y4m"};
           }},
          {"avifdec to Y4M, two threads", "avifdec", "libavif-bin",
           [](const std::string& f, const std::string& out) {
               return std::vector<std::string>{"avifdec", "-j", "2", f, out + ".y4m"};
           }}},
         "libavif whole, two threads (BGRA)", libavifMs, false},
        {"jxl", "lossy JPEG XL (libjxl's defaults)", 9, 404, writeJxl,
         {{"djxl, the machine's threads", "djxl", "libjxl-tools",
           [](const std::string& f, const std::string&) { return std::vector<std::string>{"djxl", f}; }},
          {"djxl, two threads", "djxl", "libjxl-tools",
           [](const std::string& f, const std::string&) {
               return std::vector<std::string>{"djxl", f, "--num_threads=2"};
           }}},
         "libjxl whole, the machine's threads (RGBA)", libjxlMs, false},
    };
    return table;
}

const Format& formatByKey(const std::string& key) {
    for (const Format& f : formats())
        if (f.key == key) return f;
    die("no format " + key);
}

double decoderMs(const CommandDecoder& d, const std::string& file, const std::string& scratch) {
    const std::string out = scratch + "/decoded";
    const double ms = commandMs(d.args(file, out), "Debian's " + d.package + " installs it");
    std::filesystem::remove(out + ".y4m");
    return ms;
}

// ---------------------------------------------------------------- the runs

struct Figures {
    std::vector<double> click, library;
    std::vector<std::vector<double>> decoders;  // by the row's decoders
    InProcess inProcess;
    long readBeforeClickMax = 0;
    std::vector<std::pair<std::string, std::pair<double, double>>> peers;  // name: (file, 1280 x 1000) medians
};

void measurePlix(ScreenReader& s, const Format& k, const std::string& file, const std::string& binary,
                 const std::string& scratch, int runs, Figures& f) {
    f.decoders.resize(k.decoders.size());
    for (int i = 0; i < runs; ++i) {
        const std::string copy = freshCopy(scratch, file, "plix-" + k.key);
        for (std::size_t d = 0; d < k.decoders.size(); ++d)
            f.decoders[d].push_back(decoderMs(k.decoders[d], copy, scratch));  // same load, just before
        f.library.push_back(k.library(copy));
        const FirstView v = plixFirstView(s, binary, scratch, copy, k.tint);
        if (std::isnan(v.ms)) die("plix did not show " + copy);
        f.click.push_back(v.ms);
        f.readBeforeClickMax = std::max(f.readBeforeClickMax, v.readBeforeClick);
    }
    f.inProcess = runInProcess(file, scratch, runs, {"lib", "cli"}, {"--format=" + k.key});
}

void measurePeers(ScreenReader& s, const Format& k, const std::string& file, const std::string& small,
                  const std::string& scratch, const std::function<bool(const std::string&)>& wantedPeer, int runs,
                  Figures& f) {
    for (const char* peer : {"qimgv", "nsxiv", "feh"}) {
        if (!wantedPeer(peer)) continue;
        if (!installed(peer)) {
            std::printf("%s is not installed (Debian package %s): left out\n", peer, peer);
            continue;
        }
        std::vector<double> big, little;
        const std::string home = scratch + "/" + peer + "-home";
        for (int i = 0; i < runs; ++i) {
            big.push_back(peerView(s, peerArgs(peer, freshCopy(scratch, file, peer)), home, k.tint));
            if (std::isnan(big.back())) break;  // it does not read the format
            little.push_back(peerView(s, peerArgs(peer, freshCopy(scratch, small, peer)), home, k.tint));
        }
        std::printf("  %-6s %s: 4000 x 3000 [%s] ms, 1280 x 1000 [%s] ms\n", peer, k.key.c_str(), runsText(big, 1).c_str(),
                    runsText(little, 1).c_str());
        f.peers.push_back({peer, {median(big), median(little)}});
    }
}

void report(const Format& k, const Figures& f, double fileMB) {
    std::printf("\n%s 4000 x 3000 (%.1f MB), medians of %zu runs:\n", k.name.c_str(), fileMB, f.click.size());
    if (!f.click.empty()) {
        const double click = median(f.click), whole = median(f.inProcess.whole), painted = median(f.inProcess.painted);
        const double goalDecoder = median(f.decoders[0]), cliThere = median(f.inProcess.beside.at("cli"));
        std::printf("  plix click -> %s on screen  %7.1f ms  [%s]\n", k.rowsInOrder ? "first screenful" : "whole picture  ",
                    click, runsText(f.click, 1).c_str());
        std::printf("    (read by plix between its window and the click: at most %ld KB)\n", f.readBeforeClickMax / 1024);
        std::printf("  plix in-process: first %7.1f ms, whole %7.1f ms, whole painted %7.1f ms  [whole %s]\n",
                    median(f.inProcess.first), whole, painted, runsText(f.inProcess.whole, 1).c_str());
        for (std::size_t d = 0; d < k.decoders.size(); ++d)
            std::printf("  %-40s %7.1f ms  [%s]\n", k.decoders[d].label.c_str(), median(f.decoders[d]),
                        runsText(f.decoders[d], 1).c_str());
        std::printf("    %s in the viewer's process, before each open  %7.1f ms\n", k.decoders[0].label.c_str(), cliThere);
        std::printf("  %-40s %7.1f ms  [%s]\n", ("in-process " + k.libraryLabel).c_str(), median(f.library),
                    runsText(f.library, 1).c_str());
        std::printf("    the same in the viewer's process, before each open  %7.1f ms\n",
                    median(f.inProcess.beside.at("lib")));
        if (k.rowsInOrder) {
            std::printf("  first screenful / decoder   %.3f  (goal <= 0.35): %s\n", click / goalDecoder,
                        verdict(click / goalDecoder, 0.35));
            std::printf("  whole painted / decoder     %.3f  (goal <= 1.00): %s\n", painted / cliThere,
                        verdict(painted / cliThere, 1.0));
        } else {
            std::printf("  on screen / decoder         %.3f  (goal <= 1.00): %s\n", click / goalDecoder,
                        verdict(click / goalDecoder, 1.0));
        }
    }
    for (const auto& [name, ms] : f.peers) {
        if (std::isnan(ms.first)) std::printf("  %-6s shows nothing in 15 s: it does not read the format\n", name.c_str());
        else
            std::printf("  %-6s start -> on screen %7.1f ms (a 1280 x 1000 picture: %7.1f ms, difference %7.1f ms)\n",
                        name.c_str(), ms.first, ms.second, ms.first - ms.second);
    }
}

// --only= names formats, viewers or both: of each kind, those named, or all
// when it names none of that kind.
bool wanted(const std::string& only, const std::vector<std::string>& keys, const std::string& key) {
    bool any = false;
    for (const std::string& k : keys) any = any || only.find(k) != std::string::npos;
    return only.empty() || !any || only.find(key) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "5"));
    const std::string inProcessFile = option(argc, argv, "in-process", "");
    if (!inProcessFile.empty()) {
        const Format& k = formatByKey(option(argc, argv, "format", ""));
        const std::string scratch = option(argc, argv, "scratch", "");
        return inProcess(argc, argv, inProcessFile, scratch, runs, [&k, &scratch](const std::string& file) {
            const double cli = decoderMs(k.decoders[0], file, scratch);
            return "cli=" + std::to_string(cli) + " lib=" + std::to_string(k.library(file));
        });
    }
    QCoreApplication app(argc, argv);  // for the PNG writer
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const std::string only = option(argc, argv, "only", "");
    std::vector<std::string> keys, viewers{"plix", "qimgv", "nsxiv", "feh"};
    for (const Format& k : formats()) keys.push_back(k.key);
    for (const Format& k : formats())
        if (wanted(only, keys, k.key))
            for (const CommandDecoder& d : k.decoders)
                if (!installed(d.tool))
                    die(d.label + ": not installed (Debian package " + d.package + ")");

    TempDir dir("formats-view-bench");
    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    for (const Format& k : formats()) {
        if (!wanted(only, keys, k.key)) continue;
        std::printf("%s ...\n", k.name.c_str());
        std::fflush(stdout);
        const std::string file = dir.path() + "/" + k.key + ".src", small = dir.path() + "/" + k.key + "-small.src";
        k.write(file, tinted(k.tint, k.seed, kPhotoWidth, kPhotoHeight));
        k.write(small, tinted(k.tint, k.seed, 1280, 1000));
        Figures f;
        if (wanted(only, viewers, "plix")) measurePlix(screen, k, file, binary, dir.path(), runs, f);
        measurePeers(
            screen, k, file, small, dir.path(), [&](const std::string& peer) { return wanted(only, viewers, peer); }, runs, f);
        report(k, f, double(std::filesystem::file_size(file)) / 1e6);
        std::printf("load average: %s\n", loadAverage().c_str());
        std::fflush(stdout);
    }
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
