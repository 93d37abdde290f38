// S → pasted: a 12-megapixel picture (photo-like, 4000 x 3000) copied to the
// clipboard, then pasted by another program (`xclip -selection clipboard -t
// image/png -o`, started again until it gets the PNG), both on a
// private Xvfb. For each round: the time from the copy to the paste's end,
// when the clipboard offered the copy, and the longest the window's thread
// stood still in between (the longest turn of its event loop). Two ways:
//   set_image    QClipboard::setImage, which leaves the PNG to Qt to make when
//                a program asks for it, on the window's thread (as the viewer
//                did before)
//   qt_clipboard the viewer's clipboard: the PNG made on workers first, the
//                bytes then handed to the clipboard
// Goal: pasted within 1 s of the copy, the window never still for more than a
// frame or two.
//
// Before that, the encoders alone on the same picture: Qt's PNG writer at
// its default and at its fastest settings, and the clipboard's encoder on one
// thread and on the threads the clipboard uses.
//
//   clipboard_bench [--platform=xvfb|display] [--rounds=N] [--size=WxH] [--no-set-image]
#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QImageWriter>

#include <sys/stat.h>

#include "bench_window.h"
#include "platform/memory_budget.h"
#include "qt/services/qt_clipboard.h"
#include "qt/decode/qt_picture.h"
#include "qt/services/qt_png.h"
#include "platform/worker_pool.h"

namespace {

using namespace plix;
using namespace plix::bench;

int encoderThreads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 8); }

void encoders(const QImage& photo) {
    struct Way {
        const char* name;
        int compression, quality;  // Qt's writer; -1: its default
    };
    for (const Way& w : {Way{"qt_writer_default", -1, -1}, Way{"qt_writer_compression_1", 1, -1},
                         Way{"qt_writer_quality_90", -1, 90}}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (w.compression >= 0) writer.setCompression(w.compression);
        if (w.quality >= 0) writer.setQuality(w.quality);
        const auto t0 = Clock::now();
        if (!writer.write(photo)) die("Qt's PNG writer failed");
        std::printf("%-26s %8.1f ms %10lld bytes\n", w.name, msBetween(t0, Clock::now()), static_cast<long long>(bytes.size()));
        std::fflush(stdout);
    }
    for (const int threads : {1, encoderThreads()}) {
        WorkerPool helpers(WorkerPool::wide(threads));
        qt::PngOptions options;
        options.threads = threads;
        options.helpers = &helpers;
        double best = 1e9;
        long long size = 0;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = Clock::now();
            const qt::PngResult r = qt::encodePng(photo, options);
            best = std::min(best, msBetween(t0, Clock::now()));
            if (r.outcome != qt::PngOutcome::Made) die("the clipboard's encoder failed");
            size = r.bytes.size();
        }
        std::printf("%-26s %8.1f ms %10lld bytes (best of 3)\n",
                    ("plix_png_" + std::to_string(threads) + "_threads").c_str(), best, size);
        std::fflush(stdout);
    }
}

// xclip pasting the clipboard's PNG into a file.
pid_t startPaste(const std::string& out) {
    const pid_t pid = test::spawnProcess({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"},
                                         {.env = {}, .stdoutFd = -1, .stdoutFile = out, .quiet = true, .closeInChild = {}});
    if (pid < 0) die("cannot start xclip (apt-get install xclip)");
    return pid;
}

struct Round {
    double pastedMs = 0, offeredMs = -1, stallMs = 0, stallAtMs = 0;  // the stall's end
    int tries = 0;
    long long bytes = 0;
};

// One copy and its paste; `copy` does what S does.
Round pasteRound(const std::function<void()>& copy, const std::string& out, QSize size) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    settle(300);
    Round r;
    Clock::time_point t0;
    const QMetaObject::Connection watch = QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
        if (r.offeredMs < 0) r.offeredMs = msBetween(t0, Clock::now());
    });
    t0 = Clock::now();
    copy();
    Clock::time_point last = Clock::now();
    r.stallMs = msBetween(t0, last);
    pid_t paste = startPaste(out);
    r.tries = 1;
    const auto end = t0 + std::chrono::seconds(60);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const Clock::time_point now = Clock::now();
        if (msBetween(last, now) > r.stallMs) {
            r.stallMs = msBetween(last, now);
            r.stallAtMs = msBetween(t0, now);
        }
        last = now;
        int status = 0;
        if (::waitpid(paste, &status, WNOHANG) == paste) {
            struct stat st {};
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && ::stat(out.c_str(), &st) == 0 && st.st_size > 0) break;
            // Not offered yet: xclip ends with an error when the clipboard
            // has no owner, and with nothing written when its owner has no PNG.
            paste = startPaste(out);
            ++r.tries;
        }
        if (now > end) {
            stopChild(paste);
            die("no paste within 60 s");
        }
    }
    r.pastedMs = msBetween(t0, Clock::now());
    QObject::disconnect(watch);
    QImageReader reader(QString::fromStdString(out), "png");
    struct stat st {};
    ::stat(out.c_str(), &st);
    if (reader.size() != size)
        die("the pasted file (" + std::to_string(st.st_size) + " bytes, " + std::to_string(r.tries) +
            " runs) is not a PNG of the picture's size");
    r.bytes = st.st_size;
    return r;
}

void report(const char* way, int round, const Round& r) {
    std::printf("%-13s round %d: pasted %7.1f ms after the copy (offered at %7.1f ms, %d xclip runs), %lld bytes; "
                "longest stall %7.1f ms (ended at %7.1f ms)\n",
                way, round, r.pastedMs, r.offeredMs, r.tries, r.bytes, r.stallMs, r.stallAtMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int w = 4000, h = 3000;
    bool setImage = true;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::stoi(a.substr(9)));
        else if (a.rfind("--size=", 0) == 0 && std::sscanf(a.c_str() + 7, "%dx%d", &w, &h) == 2) continue;
        else if (a == "--no-set-image") setImage = false;
        else argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    if (platform == "offscreen") die("the paste needs an X server: --platform=xvfb or display");
    QApplication app(argc, argv);
    TempDir dir("clipboard-bench");
    const QImage photo = photoLike(w, h);
    const PicturePtr picture = std::make_shared<qt::QtPicture>(photo);
    std::printf("platform: %s (%s), picture %d x %d, %d encoder threads, load average before: %s\n", platform.c_str(),
                QGuiApplication::platformName().toUtf8().constData(), w, h, encoderThreads(), loadAverage().c_str());
    std::fflush(stdout);

    encoders(photo);

    // A window on screen, as the viewer's.
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    settle(500);
    const std::string pasted = dir.file("pasted.png");
    if (setImage)
        for (int i = 1; i <= rounds; ++i)
            report("set_image", i, pasteRound([&] { QGuiApplication::clipboard()->setImage(photo); }, pasted, photo.size()));
    {
        MemoryBudget budget(kReadAheadBytes);
        qt::QtScheduler scheduler;
        qt::QtClipboard clipboard(budget, scheduler);
        for (int i = 1; i <= rounds; ++i)
            report("qt_clipboard", i, pasteRound([&] { clipboard.setPicture(picture); }, pasted, photo.size()));
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
