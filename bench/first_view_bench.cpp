// The first view of a picture never opened before: 12-megapixel (4000 x 3000)
// photo-like JPEGs, one baseline and one progressive, each a tint of its own.
//
//   first screenful  the viewer (build/plix, a child process in a private
//                    1280 x 1024 Xvfb with openbox) shows a folder holding one
//                    fresh copy of the file under a name never listed before; a
//                    real click (XTest) on its entry in the ordered list -> the
//                    window's picture area shows the file's tint, read back
//                    from the X server, and so does a point near the client
//                    area's left edge (a frame with the picture out of its
//                    place does not count). Nothing can be held ahead: a fresh
//                    process, and what it read before the click is printed.
//   whole            in-process (LiveViewer, same Xvfb): FILE2's selection
//                    moved to a fresh copy -> the picture on Image1 is whole,
//                    and -> that whole picture painted and taken by the server
//   beside           djpeg of the same file to /dev/null; libjpeg-turbo in this
//                    process at its plain best (the file read whole into a
//                    buffer kept, jpeg_read_scanlines into JCS_EXT_BGRX rows of
//                    pixels kept: no fresh page on either),
//                    and in the in-process viewer's just before each of its
//                    opens (the whole's ratio is over that one);
//                    qimgv, nsxiv and feh started on a fresh copy -> its tint on
//                    screen, and started on a 1280 x 1000 picture of the same
//                    tint (their start-up and a small decode)
//
// Plain program: bench/first_view_bench [--runs=7] [--plix=PATH] [--only=plix,feh,...]
// Medians over the runs; goals: baseline first screenful <= 0.35 x djpeg,
// progressive <= 0.15 x djpeg, whole <= 1.1 x in-process libjpeg.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <jpeglib.h>

#include "first_view.h"
#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix;
using namespace plix::bench;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kWidth = 4000, kHeight = 3000;

struct Sample {
    std::string name;
    bool progressive = false;
    int tint = 0;
    std::string file, small;  // the 12-megapixel original; 1280 x 1000 of the same tint
};

void writePhoto(const std::string& path, const QImage& image, bool progressive) {
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setQuality(90);
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) die("cannot write " + path);
}

// ---------------------------------------------------------------- beside

// libjpeg-turbo here at its plain best: the file read whole with one read()
// into a buffer kept from the last call, then decoded whole into 32-bit BGRX
// rows of a buffer also kept (written once before the first measured call, so
// no page of either is fresh), 16 rows a call.
double libjpegMs(const std::string& file) {
    static std::vector<unsigned char> bytes, pixels;
    static bool warm = false;
    if (!warm) {  // the buffers written once, unmeasured
        warm = true;
        bytes.assign(std::size_t(64) << 20, 1);
        pixels.assign(std::size_t(kWidth) * kHeight * 4, 1);
        libjpegMs(file);
    }
    const auto t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot open " + file);
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) die(file + " is larger than the comparator's buffer");
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0) die("cannot read " + file);
        if (n == 0) break;
        size += std::size_t(n);
    }
    ::close(fd);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) die("libjpeg cannot read " + file);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 4;
    if (stride * cinfo.output_height > pixels.size()) die(file + " is larger than the comparator's pixels");
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = pixels.data() + stride * std::min<std::size_t>(cinfo.output_scanline + unsigned(i), cinfo.output_height - 1);
        jpeg_read_scanlines(&cinfo, rows, 16);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return msBetween(t0, Clock::now());
}

// ---------------------------------------------------------------- the runs

struct Figures {
    std::vector<double> plixFirst, djpeg, libjpeg;
    InProcess inProcess;
    long readBeforeClickMax = 0;
    std::vector<std::pair<std::string, std::pair<double, double>>> peers;  // name: (file, 1280 x 1000) medians
};

void measurePlix(ScreenReader& s, const Sample& k, const std::string& binary, const std::string& scratch, int runs,
                 Figures& f) {
    for (int i = 0; i < runs; ++i) {
        const std::string file = freshCopy(scratch, k.file, "plix-" + k.name);
        f.djpeg.push_back(djpegMs(file));  // same load, just before
        f.libjpeg.push_back(libjpegMs(file));
        const FirstView v = plixFirstView(s, binary, scratch, file, k.tint);
        if (std::isnan(v.ms)) die("plix did not show " + file);
        f.plixFirst.push_back(v.ms);
        f.readBeforeClickMax = std::max(f.readBeforeClickMax, v.readBeforeClick);
    }
    f.inProcess = runInProcess(k.file, scratch, runs, {"lib"});
}

void measurePeers(ScreenReader& s, const Sample& k, const std::string& scratch, const std::string& only, int runs,
                  Figures& f) {
    for (const char* peer : {"qimgv", "nsxiv", "feh"}) {
        if (!only.empty() && only.find(peer) == std::string::npos) continue;
        if (!installed(peer)) {
            std::printf("%s is not installed (Debian package %s): left out\n", peer, peer);
            continue;
        }
        std::vector<double> big, small;
        const std::string home = scratch + "/" + peer + "-home";
        for (int i = 0; i < runs; ++i) {
            big.push_back(peerView(s, peerArgs(peer, freshCopy(scratch, k.file, peer)), home, k.tint));
            small.push_back(peerView(s, peerArgs(peer, freshCopy(scratch, k.small, peer)), home, k.tint));
        }
        std::printf("  %-6s %s: 4000 x 3000 [%s] ms, 1280 x 1000 [%s] ms\n", peer, k.name.c_str(), runsText(big, 1).c_str(),
                    runsText(small, 1).c_str());
        f.peers.push_back({peer, {median(big), median(small)}});
    }
}

void report(const Sample& k, const Figures& f, double fileMB) {
    const double first = median(f.plixFirst), djpeg = median(f.djpeg), lib = median(f.libjpeg);
    const double whole = median(f.inProcess.whole), painted = median(f.inProcess.painted);  // nan: not painted
    const double libThere = median(f.inProcess.beside.at("lib"));
    const double goal = k.progressive ? 0.15 : 0.35;
    std::printf("\n%s (%.1f MB), medians of %zu runs:\n", k.name.c_str(), fileMB, f.plixFirst.size());
    std::printf("  plix click -> first screenful on screen  %7.1f ms  [%s]\n", first, runsText(f.plixFirst, 1).c_str());
    std::printf("    (read by plix between its window and the click: at most %ld KB)\n", f.readBeforeClickMax / 1024);
    std::printf("  plix in-process: first screenful %7.1f ms, whole %7.1f ms, whole painted %7.1f ms  [whole %s]\n",
                median(f.inProcess.first), whole, painted, runsText(f.inProcess.whole, 1).c_str());
    std::printf("  djpeg whole to /dev/null                 %7.1f ms  [%s]\n", djpeg, runsText(f.djpeg, 1).c_str());
    std::printf("  libjpeg-turbo in-process whole (BGRX)    %7.1f ms  [%s]\n", lib, runsText(f.libjpeg, 1).c_str());
    std::printf("    the same in the viewer's process, before each open  %7.1f ms  [%s]\n", libThere,
                runsText(f.inProcess.beside.at("lib"), 1).c_str());
    for (const auto& [name, ms] : f.peers)
        std::printf("  %-6s start -> on screen %7.1f ms (a 1280 x 1000 picture: %7.1f ms, difference %7.1f ms)\n",
                    name.c_str(), ms.first, ms.second, ms.first - ms.second);
    std::printf("  first screenful / djpeg      %.3f  (goal <= %.2f): %s\n", first / djpeg, goal,
                first / djpeg <= goal ? "met" : "NOT MET");
    std::printf("  whole / in-process libjpeg   %.3f  (goal <= 1.10): %s; whole painted / libjpeg %.3f\n",
                whole / libThere, whole / libThere <= 1.1 ? "met" : "NOT MET", painted / libThere);
}

Sample makeKind(const std::string& dir, const std::string& name, bool progressive, int tint, unsigned seed) {
    Sample k{name, progressive, tint, dir + "/" + name + ".src", dir + "/" + name + "-small.src"};
    writePhoto(k.file, tinted(tint, seed, kWidth, kHeight), progressive);
    writePhoto(k.small, tinted(tint, seed, 1280, 1000), progressive);
    return k;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "7"));
    const std::string inProcessFile = option(argc, argv, "in-process", "");
    if (!inProcessFile.empty())
        return inProcess(argc, argv, inProcessFile, option(argc, argv, "scratch", ""), runs,
                         [](const std::string& file) { return "lib=" + std::to_string(libjpegMs(file)); });
    QCoreApplication app(argc, argv);  // for the JPEG writer's plug-in
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const std::string only = option(argc, argv, "only", "");

    TempDir dir("first-view-bench");
    std::vector<Sample> kinds{makeKind(dir.path(), "baseline", false, 0, 301),
                            makeKind(dir.path(), "progressive", true, 6, 302)};
    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(kScreenW, kScreenH, true);
    ScreenReader screen(x.display());
    for (const Sample& k : kinds) {
        std::printf("%s ...\n", k.name.c_str());
        std::fflush(stdout);
        Figures f;
        if (only.empty() || only.find("plix") != std::string::npos) measurePlix(screen, k, binary, dir.path(), runs, f);
        measurePeers(screen, k, dir.path(), only, runs, f);
        report(k, f, double(std::filesystem::file_size(k.file)) / 1e6);
        std::fflush(stdout);
    }
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
