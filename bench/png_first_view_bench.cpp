// The first view of a PNG never opened before: a 12-megapixel (4000 x 3000)
// photo-like PNG, of a tint of its own, named .jpg as a browser saves one.
//
//   first screenful  the viewer (build/plix, a child process in a private
//                    1280 x 1024 Xvfb with openbox) shows a folder holding one
//                    fresh copy of the file under a name never listed before; a
//                    real click (XTest) on its entry in the ordered list -> the
//                    far corner of the window's picture area shows the file's
//                    tint, read back from the X server
//   whole            in-process (LiveViewer, same Xvfb): FILE2's selection
//                    moved to a fresh copy -> the picture on Image1 is whole
//   beside           pngtopnm of the same file to /dev/null (the whole decode of
//                    the format's own command-line decoder), libspng in this
//                    process (file read, decoded whole into R G B A rows);
//                    qimgv, nsxiv and feh started on a fresh copy -> its tint on
//                    screen, and started on a 1280 x 1000 picture of the same
//                    tint (their start-up and a small decode)
//
// Plain program: bench/png_first_view_bench [--runs=5] [--plix=PATH] [--only=plix,feh,...]
// Medians over the runs; goals: first screenful <= 0.35 x pngtopnm, whole
// <= 1.0 x pngtopnm.
#include "bench_window.h"  // Qt first: Xlib's macros would break its headers

#include <spng.h>

#include <cstdio>
#include <fstream>

#include "x_screen.h"

#ifndef PLIX_BINARY
#define PLIX_BINARY "plix"
#endif

using namespace plix;
using namespace plix::bench;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kTint = 3;

void writePng(const std::string& path, const QImage& image) {
    QImageWriter writer(QString::fromStdString(path), "png");
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) die("cannot write " + path);
}

// pngtopnm's whole decode of the file to /dev/null, as a child process.
double pngtopnmMs(const std::string& file) {
    const auto t0 = Clock::now();
    const pid_t pid = spawn({"sh", "-c", "exec pngtopnm \"$0\" > /dev/null", file});
    int status = 0;
    if (pid < 0 || !reap(pid, 30'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("pngtopnm failed (Debian's netpbm installs it)");
    return msBetween(t0, Clock::now());
}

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

// A fresh viewer showing the file's folder; the click on its entry -> the
// tint at the picture area's far corner, the last of the first screenful.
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

// Child role: FILE2's selection moved to a fresh copy, runs times; prints one
// line per run "whole=... pngtopnm=...".
int inProcess(int argc, char** argv, const std::string& original, const std::string& scratch, int runs) {
    BenchApplication app(argc, argv);
    LiveViewer::Options o;
    o.width = 0;  // maximised, as the program leaves it
    o.height = 0;
    LiveViewer v(o);
    for (int run = 0; run < runs; ++run) {
        const std::string file = freshCopy(scratch, original, "in-process");
        const double beside = pngtopnmMs(file);  // the same file under the same load, just before
        v.goTo(folderOf(file));
        ListBox& list = v.form().FILE2;
        if (list.listCount() != 1 || list.listIndex() != -1) die("the ordered list is not the one fresh entry");
        if (v.app.viewer().shown.store().state(file) != PictureState::Empty) die("the store holds the fresh file already");
        settle(300);
        const PicturePtr old = v.form().Image1.picture();
        const auto t0 = Clock::now();
        list.setListIndex(0);
        std::optional<Clock::time_point> first, whole;
        const auto end = t0 + std::chrono::seconds(20);
        while (!whole && Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const PicturePtr p = v.form().Image1.picture();
            const bool ours = p && p != old && p->width() == kWidth && p->height() == kHeight;
            if (!first && ours) first = Clock::now();
            if (ours && isWhole(*p)) whole = Clock::now();
        }
        if (!first || !whole) die("the picture did not come whole in 20 s");
        std::printf("first=%.2f whole=%.2f pngtopnm=%.2f\n", msBetween(t0, *first), msBetween(t0, *whole), beside);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::stoi(option(argc, argv, "runs", "5"));
    const std::string inProcessFile = option(argc, argv, "in-process", "");
    if (!inProcessFile.empty()) return inProcess(argc, argv, inProcessFile, option(argc, argv, "scratch", ""), runs);
    if (!installed("pngtopnm")) die("pngtopnm is not installed (Debian package netpbm)");
    QCoreApplication app(argc, argv);  // for the PNG writer
    const std::string binary = option(argc, argv, "plix", PLIX_BINARY);
    const std::string only = option(argc, argv, "only", "");

    TempDir dir("png-first-view-bench");
    const std::string original = dir.path() + "/photo.src", small = dir.path() + "/small.src";
    writePng(original, tinted(kTint, 401, kWidth, kHeight));
    writePng(small, tinted(kTint, 401, 1280, 1000));
    std::printf("load average before: %s\n", loadAverage().c_str());
    XServer x;
    x.start(1280, 1024, true);
    ScreenReader screen(x.display());

    std::vector<double> plixFirst, pngtopnm, libspng;
    if (only.empty() || only.find("plix") != std::string::npos)
        for (int i = 0; i < runs; ++i) {
            const std::string file = freshCopy(dir.path(), original, "plix");
            pngtopnm.push_back(pngtopnmMs(file));  // same load, just before
            libspng.push_back(libspngMs(file));
            const double ms = plixFirstView(screen, binary, dir.path(), file);
            if (std::isnan(ms)) die("plix did not show " + file);
            plixFirst.push_back(ms);
        }
    std::vector<double> first, whole, besideWhole;
    if (only.empty() || only.find("plix") != std::string::npos) {
        const std::string out = runSelf({"--in-process=" + original, "--scratch=" + dir.path(), "--runs=" + std::to_string(runs)}, 300'000);
        for (std::size_t at = 0; (at = out.find("first=", at)) != std::string::npos; ++at) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            first.push_back(field(line, "first"));
            whole.push_back(field(line, "whole"));
            besideWhole.push_back(field(line, "pngtopnm"));
        }
    }
    std::printf("\n4000 x 3000 PNG (%.1f MB), medians of %d runs:\n", double(std::filesystem::file_size(original)) / 1e6, runs);
    if (!plixFirst.empty()) {
        std::printf("  plix click -> first screenful on screen  %7.1f ms  [%s]\n", median(plixFirst), runsText(plixFirst, 1).c_str());
        std::printf("  plix in-process: first part %7.1f ms, whole %7.1f ms  [whole %s]\n", median(first), median(whole),
                    runsText(whole, 1).c_str());
        std::printf("  pngtopnm whole to /dev/null              %7.1f ms  [%s]\n", median(pngtopnm), runsText(pngtopnm, 1).c_str());
        std::printf("    the same just before each in-process open  %7.1f ms\n", median(besideWhole));
        std::printf("  libspng in-process whole (RGBA)          %7.1f ms  [%s]\n", median(libspng), runsText(libspng, 1).c_str());
        std::printf("  first screenful / pngtopnm   %.3f  (goal <= 0.35): %s\n", median(plixFirst) / median(pngtopnm),
                    median(plixFirst) / median(pngtopnm) <= 0.35 ? "met" : "NOT MET");
        std::printf("  whole / pngtopnm             %.3f  (goal <= 1.00): %s\n", median(whole) / median(besideWhole),
                    median(whole) / median(besideWhole) <= 1.0 ? "met" : "NOT MET");
    }
    for (const char* peer : {"qimgv", "nsxiv", "feh"}) {
        if (!only.empty() && only.find(peer) == std::string::npos) continue;
        if (!installed(peer)) {
            std::printf("  %s is not installed (Debian package %s): left out\n", peer, peer);
            continue;
        }
        std::vector<double> big, little;
        const std::string home = dir.path() + "/" + peer + "-home";
        for (int i = 0; i < runs; ++i) {
            big.push_back(peerView(screen, peerArgs(peer, freshCopy(dir.path(), original, peer)), home));
            little.push_back(peerView(screen, peerArgs(peer, freshCopy(dir.path(), small, peer)), home));
        }
        std::printf("  %-6s start -> on screen %7.1f ms (a 1280 x 1000 picture: %7.1f ms, difference %7.1f ms)\n", peer,
                    median(big), median(little), median(big) - median(little));
    }
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}
