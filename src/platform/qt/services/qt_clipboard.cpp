#include "qt_clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/qt/decode/qt_picture.h"
#include "qt_png.h"
#include "qt_x_clipboard.h"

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

// How copies on the clipboard and results on their way to the window's
// thread find the clipboard; both may outlive it. Window's thread only.
struct QtClipboard::Link {
    QtClipboard* owner = nullptr;
};

struct QtClipboard::Job {
    std::uint64_t id = 0;
    PicturePtr picture;      // taken by the worker when it starts
    std::size_t mostBytes = 0;
    std::atomic<bool> stop{false};
};

struct QtClipboard::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<Job> pending;  // the newest picture, not yet taken
    std::shared_ptr<Job> running;  // the one being encoded
    bool closed = false;
    std::shared_ptr<Link> link = std::make_shared<Link>();
};

// Our copy as the clipboard holds it: bytes only, nothing made when a
// program asks. Tells the clipboard when it goes (another copy took its place).
class QtClipboard::Copy : public QMimeData {
public:
    Copy(std::shared_ptr<Link> link, std::uint64_t id) : link_(std::move(link)), id_(id) {}
    ~Copy() override {
        if (QtClipboard* owner = link_->owner) owner->copyGone(id_);
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

private:
    std::shared_ptr<Link> link_;
    std::uint64_t id_;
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

}  // namespace

QtClipboard::QtClipboard(MemoryBudget& budget, IScheduler& windowThread, int encoders)
    : budget_(budget), windowThread_(windowThread), encoders_(encodersFor(encoders)),
      shared_(std::make_shared<Shared>()) {
    shared_->link->owner = this;
    worker_ = std::jthread([this] { work(); });
    x_ = XClipboard::open([link = shared_->link, &windowThread](std::uint64_t id) {
        windowThread.post([link, id] {
            if (QtClipboard* owner = link->owner) owner->copyGone(id);
        });
    });
}

QtClipboard::~QtClipboard() {
    shared_->link->owner = nullptr;
    std::shared_ptr<Job> dropped;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        if (shared_->running) shared_->running->stop = true;
        dropped = std::move(shared_->pending);
    }
    shared_->wake.notify_all();
    worker_ = {};  // joined: the encoding under way stops at its next row
    budget_.hold(kHolder, 0);
}

void QtClipboard::setPicture(const PicturePtr& picture) {
    if (!picture || picture->width() <= 0 || picture->height() <= 0) return;
    auto job = std::make_shared<Job>();
    job->id = ++lastJob_;
    job->picture = picture;
    job->mostBytes = budget_.total();
    std::shared_ptr<Job> superseded;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->running) shared_->running->stop = true;
        superseded = std::exchange(shared_->pending, job);
    }
    shared_->wake.notify_one();
    waitingFor_ = job->id;
    waitingCost_ = std::size_t(picture->width()) * std::size_t(picture->height()) * 4;
    updateHold();
}

void QtClipboard::work() {
    for (;;) {
        std::shared_ptr<Job> job;
        PicturePtr picture;
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            shared_->wake.wait(lock, [this] { return shared_->closed || shared_->pending; });
            if (shared_->closed) return;
            job = std::move(shared_->pending);
            picture = std::move(job->picture);
            shared_->running = job;
        }
        PngResult png;
        {
            const QImage image = imageOf(*picture, job->stop);
            picture.reset();  // the image shares the pixels, or has its own
            if (!image.isNull()) {
                PngOptions options;
                options.threads = encoders_;
                options.mostBytes = job->mostBytes;
                options.stop = &job->stop;
                png = encodePng(image, options);
            }
        }  // the picture's pixels are let go here, before the copy is handed on
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->running.reset();
        // Under the lock, so that nothing is posted once the clipboard is going.
        if (shared_->closed || job->stop) continue;  // a newer picture's copy is coming
        const bool made = png.outcome == PngOutcome::Made;
        windowThread_.post([link = shared_->link, id = job->id, made, bytes = std::move(png.bytes)]() mutable {
            if (QtClipboard* owner = link->owner) owner->finished(id, made, std::move(bytes));
        });
    }
}

void QtClipboard::finished(std::uint64_t job, bool made, QByteArray png) {
    if (job != waitingFor_) return;  // a newer picture was asked for meanwhile
    waitingFor_ = 0;
    waitingCost_ = 0;
    if (!made) {  // too large for the budget, or not encodable: the clipboard stays as it was
        updateHold();
        return;
    }
    kept_ = ++lastCopy_;
    keptBytes_ = static_cast<std::size_t>(png.size());
    updateHold();
    if (x_) {
        x_->offer(kept_, std::move(png));
        return;
    }
    auto* copy = new Copy(shared_->link, kept_);
    copy->setData(QString::fromLatin1(kPngType), png);
    // The clipboard takes the copy; the one of ours it held before goes (copyGone).
    QGuiApplication::clipboard()->setMimeData(copy, QClipboard::Clipboard);
}

void QtClipboard::copyGone(std::uint64_t copy) {
    if (copy != kept_) return;  // one that a newer copy of ours replaced
    kept_ = 0;
    keptBytes_ = 0;
    updateHold();
}

void QtClipboard::updateHold() { budget_.hold(kHolder, keptBytes_ + waitingCost_); }

}  // namespace plix::qt
