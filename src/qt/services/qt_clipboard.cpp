#include "qt_clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "qt/decode/qt_picture.h"
#include "qt_png.h"
#include "qt/wayland/qt_wayland_clipboard.h"
#include "qt/x11/qt_x_clipboard.h"

namespace plix::qt {

// The types offered, and why only PNG.
//
// Every program on X11 that takes pictures from the clipboard (GIMP,
// LibreOffice, the browsers, the Qt and GTK toolkits) reads image/png, and
// PNG keeps every pixel. What QClipboard::setImage offers besides is not
// worth its memory or its time here:
// - BMP is 3 or 4 bytes a pixel (36 MB for 12 megapixels), counted against
//   the same budget as the pictures read ahead, for no reader lacking PNG;
// - JPEG would hand a program that prefers it a second, lossy encoding of
//   the photo instead of the pixels on show;
// - PPM is as large as BMP; XPM is text of several bytes a pixel; XBM and
//   PBM keep one bit a pixel, nothing of a photo.
static constexpr char kPngType[] = "image/png";

struct QtClipboard::Job {
    std::mutex mutex;
    PicturePtr picture;  // until the worker takes it when it starts, or a newer picture comes
    std::uint64_t ticket = 0;
    std::size_t mostBytes = 0;
    std::atomic<bool> stop{false};
};

// Our copy as the clipboard holds it: bytes only, nothing made when a
// program asks. Tells the clipboard when it goes (another copy took its place).
class QtClipboard::Copy : public QMimeData {
public:
    explicit Copy(std::function<void()> gone) : gone_(std::move(gone)) {}
    ~Copy() override { gone_(); }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

private:
    std::function<void()> gone_;  // guarded: nothing once the clipboard has gone
};

namespace {

int encodersFor(int asked) {
    if (asked > 0) return asked;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 8);
}

// The picture's pixels as an image: a QtPicture's own (shared, not copied),
// otherwise read pixel by pixel, which stops at the row after `stop` is set
// (a null image then).
QImage imageOf(const Picture& picture, const std::atomic<bool>& stop) {
    if (const auto* qp = dynamic_cast<const QtPicture*>(&picture.pixelsOf())) return qp->image();
    const int w = picture.width(), h = picture.height();
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        if (stop.load(std::memory_order_relaxed)) return {};
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            line[x] = picture.pixel(x, y);
            opaque = opaque && qAlpha(line[x]) == 255;
        }
    }
    if (opaque) image.reinterpretAsFormat(QImage::Format_RGB32);  // the same bytes: an RGB PNG
    return image;
}

using Copies = Replies<std::function<void(bool, QByteArray)>>;

// Stops the job, and drops its picture if the worker has not taken it.
void stop(QtClipboard::Job& job) {
    PicturePtr dropped;  // released outside the lock
    std::lock_guard<std::mutex> lock(job.mutex);
    job.stop = true;
    dropped = std::move(job.picture);
}

// On a worker: the PNG of the job's picture, made with the helpers' threads.
void encode(QtClipboard::Job& job, WorkerPool& helpers, int encoders, const Copies::Sender& to) {
    PicturePtr picture;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        if (job.stop) return;  // a newer picture came first
        picture = std::move(job.picture);
    }
    PngResult png;
    {
        const QImage image = imageOf(*picture, job.stop);
        picture.reset();  // the image shares the pixels, or has its own
        if (!image.isNull()) {
            PngOptions options;
            options.threads = encoders;
            options.helpers = &helpers;
            options.mostBytes = job.mostBytes;
            options.stop = &job.stop;
            png = encodePng(image, options);
        }
    }  // the picture's pixels are released here, before the copy is handed on
    if (job.stop) return;  // a newer picture's copy is coming
    const bool made = png.outcome == PngOutcome::Made;
    to.reply(job.ticket, [made, bytes = std::move(png.bytes)](auto& done) mutable { done(made, std::move(bytes)); });
}

}  // namespace

QtClipboard::QtClipboard(MemoryBudget& budget, IScheduler& windowThread, int encoders)
    : budget_(budget), windowThread_(windowThread), encoders_(encodersFor(encoders)), replies_(windowThread),
      helpers_(std::make_shared<WorkerPool>(WorkerPool::growing(0, encoders_ - 1))), worker_(WorkerPool::serial()) {
    auto lost = [line = lifeline_.line(), this, &windowThread](std::uint64_t id) {
        line.post(windowThread, [this, id] { copyGone(id); });
    };
    x_ = XClipboard::open(lost);
    if (x_) return;
    wayland_ = WaylandClipboard::open(lost, [line = lifeline_.line(), this, &windowThread](std::uint64_t id,
                                                                                          QByteArray png) {
        line.post(windowThread, [this, id, png = std::move(png)] { refused(id, png); });
    });
}

QtClipboard::~QtClipboard() {
    lifeline_.end();
    replies_.end();
    if (newest_) stop(*newest_);
    worker_.close();  // the encoding under way stops at its next row
    helpers_->close();
    budget_.hold(kHolder, 0);
}

void QtClipboard::setPicture(const PicturePtr& picture) {
    if (!picture || picture->width() <= 0 || picture->height() <= 0) return;
    auto job = std::make_shared<Job>();
    job->picture = picture;
    job->mostBytes = budget_.total();
    // The older picture's copy never reaches the clipboard.
    if (const auto* older = state_.encoding()) replies_.take(older->ticket);
    job->ticket = replies_.add([this](bool made, QByteArray png) { finished(made, std::move(png)); });
    if (newest_) stop(*newest_);
    newest_ = job;
    worker_.push([job, helpers = helpers_, encoders = encoders_, to = replies_.sender()] {
        encode(*job, *helpers, encoders, to);
    });
    ClipboardState::Encoding encoding;
    encoding.ticket = job->ticket;
    encoding.pixels = std::size_t(picture->width()) * std::size_t(picture->height()) * 4;
    // The key press (or click) that asked for the copy: the compositor takes
    // the clipboard only in the name of such an event.
    encoding.serial = wayland_ && !waylandRefused_ ? wayland_->inputSerial() : 0;
    state_.asked(encoding);
    updateHold();
}

void QtClipboard::finished(bool made, QByteArray png) {
    if (!made) {  // too large for the budget, or not encodable: the clipboard stays as it was
        state_.failed();
        updateHold();
        return;
    }
    const std::uint32_t serial = state_.encoding() ? state_.encoding()->serial : 0;
    const std::uint64_t copy = state_.made(static_cast<std::size_t>(png.size()));
    updateHold();
    if (x_) {
        x_->offer(copy, std::move(png));
        return;
    }
    if (wayland_ && !waylandRefused_) {
        wayland_->offer(copy, std::move(png), serial);
        return;
    }
    putOnQtClipboard(copy, png);
}

void QtClipboard::putOnQtClipboard(std::uint64_t id, const QByteArray& png) {
    auto* copy = new Copy(lifeline_.guard([this, id] { copyGone(id); }));
    copy->setData(QString::fromLatin1(kPngType), png);
    // The clipboard takes the copy; the one of ours it held before goes (copyGone).
    QGuiApplication::clipboard()->setMimeData(copy, QClipboard::Clipboard);
}

// The compositor has no clipboard for a worker of ours: Qt's takes this copy
// and every later one. The worker stays, to hand back any copy offered to it
// meanwhile.
void QtClipboard::refused(std::uint64_t copy, QByteArray png) {
    waylandRefused_ = true;
    if (state_.holds(copy)) putOnQtClipboard(copy, png);
}

void QtClipboard::copyGone(std::uint64_t copy) {
    if (!state_.holds(copy)) return;  // one that a newer copy of ours replaced
    state_.gone(copy);
    updateHold();
}

void QtClipboard::updateHold() { budget_.hold(kHolder, state_.held()); }

}  // namespace plix::qt
