#include "qt_animation.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "qt_gif_frames.h"
#include "qt_gif_layout.h"
#include "qt_picture.h"

namespace plix::qt {

namespace {

// The frames' memory: each frame gone leaves its block for the one after the
// next, so an animation on show holds the frame shown and the one coming,
// whatever its length, and asks the kernel for no fresh pages as it plays.
std::shared_ptr<PixelPool> framePool(QSize screen) {
    constexpr std::size_t kSmallest = 64 * 1024;  // smaller frames come from malloc
    const std::size_t frameBytes = std::size_t(screen.width()) * std::size_t(screen.height()) * 4;
    return std::make_shared<PixelPool>((frameBytes + 4095) / 4096 * 4096, kSmallest);
}

// Reads frames forward from the open file; only ever on one thread at a time.
class GifFrameReader {
public:
    GifFrameReader(std::unique_ptr<QFile> file, GifLayout layout, QSize screen, double pixelRatio)
        : file_(std::move(file)), layout_(std::move(layout)), screen_(screen), pixelRatio_(pixelRatio),
          decoder_(*file_, framePool(screen)) {}

    // The frame at index, read on from where the reader stands, or from the
    // start when index lies behind. nullopt for a frame the file cuts short
    // or the reader cannot decode.
    std::optional<Frame> read(int index) {
        if (index < 0 || index >= layout_.wholeFrames) return std::nullopt;
        if (broken_ || index <= at_) restart();
        QImage image;
        while (at_ < index && !broken_) {
            image = decoder_.next();
            broken_ = image.isNull() || image.size() != screen_;
            ++at_;
        }
        if (broken_) return std::nullopt;
        image.setDevicePixelRatio(pixelRatio_);
        return Frame{std::make_shared<QtPicture>(std::move(image)), layout_.delaysMs[std::size_t(index)]};
    }

private:
    void restart() {
        at_ = -1;
        broken_ = !decoder_.restart();
    }

    std::unique_ptr<QFile> file_;
    GifLayout layout_;
    QSize screen_;
    double pixelRatio_;
    GifFrameDecoder decoder_;
    int at_ = -1;          // the index of the frame read last
    bool broken_ = true;   // nothing read yet, or a frame failed: start over
};

// What the jobs on the workers share with the animation, which may go first.
struct Shared {
    std::mutex mutex;  // held while a frame is read and handed over
    GifFrameReader reader;
    std::set<IAnimation::Ticket> wanted;  // asked for, neither cancelled nor handed over
    bool closed = false;
    Shared(std::unique_ptr<QFile> file, GifLayout layout, QSize screen, double pixelRatio)
        : reader(std::move(file), std::move(layout), screen, pixelRatio) {}
};

class QtGifAnimation : public IAnimation {
public:
    QtGifAnimation(std::shared_ptr<Shared> shared, int frames, int plays, int firstDelayMs,
                   IScheduler& windowThread, QThreadPool& workers)
        : shared_(std::move(shared)), frames_(frames), plays_(plays), firstDelayMs_(firstDelayMs),
          windowThread_(windowThread), workers_(workers) {}
    // Waits for a frame being read; no frame is handed over after this.
    ~QtGifAnimation() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->wanted.clear();
    }

    int frameCount() const override { return frames_; }
    int plays() const override { return plays_; }
    int firstDelayMs() const override { return firstDelayMs_; }
    Ticket frame(int index, FrameDone done) override;
    void cancel(Ticket ticket) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->wanted.erase(ticket);
    }

private:
    std::shared_ptr<Shared> shared_;
    int frames_, plays_, firstDelayMs_;
    IScheduler& windowThread_;
    QThreadPool& workers_;
    Ticket lastTicket_ = 0;
};

IAnimation::Ticket QtGifAnimation::frame(int index, FrameDone done) {
    const Ticket ticket = ++lastTicket_;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->wanted.insert(ticket);
    }
    IScheduler* window = &windowThread_;
    workers_.start([shared = shared_, ticket, index, window, done = std::move(done)]() mutable {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || !shared->wanted.count(ticket)) return;
        std::optional<Frame> frame = shared->reader.read(index);
        window->post([shared, ticket, done = std::move(done), frame = std::move(frame)]() mutable {
            {
                std::lock_guard<std::mutex> handing(shared->mutex);
                if (shared->closed || shared->wanted.erase(ticket) == 0) return;
            }
            done(std::move(frame));
        });
    });
    return ticket;
}

}  // namespace

bool gifMayPlay(QSize screen, std::size_t limitBytes) {
    if (screen.width() <= 0 || screen.height() <= 0) return false;
    return 3 * std::uint64_t(screen.width()) * std::uint64_t(screen.height()) * 4 <= limitBytes;
}

AnimationPtr openGifAnimation(const std::string& path, IScheduler& windowThread, QSize screen, std::size_t limitBytes,
                              double pixelRatio, QThreadPool& workers) {
    if (!gifMayPlay(screen, limitBytes)) return nullptr;
    auto file = std::make_unique<QFile>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    GifLayout layout = readGifLayout(*file);
    if (!layout.valid || layout.frames() < 2) return nullptr;
    const int plays = layout.plays;
    const int frames = layout.frames();
    const int firstDelayMs = layout.delaysMs[0];
    auto shared = std::make_shared<Shared>(std::move(file), std::move(layout), screen, pixelRatio > 0 ? pixelRatio : 1.0);
    return std::make_shared<QtGifAnimation>(std::move(shared), frames, plays, firstDelayMs, windowThread, workers);
}

}  // namespace plix::qt
