#include "qt_loader.h"

#include <algorithm>

#include "qt_animation.h"
#include "qt_pixel_pool.h"

namespace plix::qt {

// One file to decode, as the workers see it. Its `done` stays with the
// window's thread, so that whatever it holds is let go there.
struct QtPictureLoader::Work {
    Ticket ticket = 0;
    std::string path;
    DecodeStop stop;
    PixelPool::Busy busy;  // spares are worth keeping while this is queued or under way
};

struct QtPictureLoader::Shared {
    struct Waiting {
        std::shared_ptr<Work> job;
        Done done;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Work>> queue;
    std::map<Ticket, Waiting> waiting;  // tickets whose done has not run
    Ticket lastTicket = 0;
    bool closed = false;
};

QtPictureLoader::QtPictureLoader(QtDecoder& decoder, IScheduler& windowThread, int workers,
                                 std::chrono::milliseconds timeBound)
    : decoder_(decoder), windowThread_(windowThread), timeBound_(timeBound), shared_(std::make_shared<Shared>()) {
    decoder_.pixels().keepSparesOnlyWhileBusy();
    for (int i = 0; i < std::max(workers, 1); ++i) workers_.emplace_back([this] { work(); });
}

QtPictureLoader::~QtPictureLoader() {
    std::map<Ticket, Shared::Waiting> dropped;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        for (auto& [ticket, w] : shared_->waiting) w.job->stop.cancel();
        shared_->queue.clear();
        dropped.swap(shared_->waiting);
    }
    shared_->wake.notify_all();
    // The workers are joined as they go: each decode under way has been
    // cancelled and ends at its next read.
}

IPictureLoader::Ticket QtPictureLoader::load(const std::string& path, Done done) {
    auto job = std::make_shared<Work>();
    job->path = path;
    job->busy = decoder_.pixels().busy();
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        job->ticket = ++shared_->lastTicket;
        shared_->waiting.emplace(job->ticket, Shared::Waiting{job, std::move(done)});
        shared_->queue.push_back(job);
    }
    shared_->wake.notify_one();
    return job->ticket;
}

void QtPictureLoader::cancel(Ticket ticket) {
    Shared::Waiting dropped;  // let go outside the lock
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto it = shared_->waiting.find(ticket);
    if (it == shared_->waiting.end()) return;
    dropped = std::move(it->second);
    shared_->waiting.erase(it);
    dropped.job->stop.cancel();  // under way: the decoder stops at its next read
    auto& queue = shared_->queue;
    const auto queued = std::find(queue.begin(), queue.end(), dropped.job);
    if (queued != queue.end()) queue.erase(queued);
}

void QtPictureLoader::work() {
    for (;;) {
        std::shared_ptr<Work> job;
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            shared_->wake.wait(lock, [this] { return shared_->closed || !shared_->queue.empty(); });
            if (shared_->closed) return;
            job = std::move(shared_->queue.front());
            shared_->queue.pop_front();
        }
        job->stop.setDeadline(DecodeStop::Clock::now() + timeBound_);
        DecodeResult result = decoder_.decodeFile(job->path, job->stop);
        // A GIF of several frames brings the reader of the frames after the first.
        if (result.state == DecodeState::Loaded)
            result.animation = openGifAnimation(job->path, windowThread_,
                                                QSize(result.picture->width(), result.picture->height()),
                                                decoder_.limitBytes(), result.picture->pixelRatio());
        job->busy.reset();
        finish(job, std::move(result));
    }
}

void QtPictureLoader::finish(const std::shared_ptr<Work>& job, DecodeResult result) {
    // Under the lock, so that the scheduler is not posted to once the loader
    // is going, and the window's thread sees all the worker wrote.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed || job->stop.cancelled()) return;
    windowThread_.post([shared = shared_, ticket = job->ticket, result = std::move(result)]() mutable {
        Done done;
        {
            std::lock_guard<std::mutex> held(shared->mutex);
            const auto it = shared->waiting.find(ticket);
            if (it == shared->waiting.end()) return;  // cancelled meanwhile
            done = std::move(it->second.done);
            shared->waiting.erase(it);
        }
        done(std::move(result));
    });
}

}  // namespace plix::qt
