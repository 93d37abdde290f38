#include "picture_loader.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "worker_animation.h"

namespace plix::imaging {

// One file to decode, as the workers see it. Its `done` stays with the
// window's thread, so that whatever it holds is let go there.
struct PictureLoader::Work {
    Ticket ticket = 0;
    std::string path;
    std::optional<FirstPart> first;
    // A decode of the part shown first alone, beside the whole one of the
    // same ticket on another worker: its picture goes to the ticket's part.
    bool partOnly = false;
    DecodeStop stop;
    PixelPool::Busy busy;  // spares are worth keeping while this is queued or under way
    // Its pixels, counted in the budget's decodes until the window's thread
    // has taken the result (or it is dropped).
    std::shared_ptr<PixelTally> tally;
};

struct PictureLoader::Shared {
    struct Waiting {
        std::shared_ptr<Work> job;
        Part part;
        Done done;
        std::shared_ptr<Work> partJob;  // the decode of its part alone, if any
    };
    std::mutex mutex;
    std::deque<std::shared_ptr<Work>> queue;
    std::map<Ticket, Waiting> waiting;  // tickets whose done has not run
    Ticket lastTicket = 0;
    bool closed = false;
};

PictureLoader::PictureLoader(Decoder& decoder, IScheduler& windowThread, int workers,
                             std::chrono::milliseconds timeBound)
    : decoder_(decoder), windowThread_(windowThread), timeBound_(timeBound), shared_(std::make_shared<Shared>()),
      queue_(std::make_shared<WorkQueue>()) {
    decoder_.pixels().keepSparesOnlyWhileBusy();
    for (int i = 0; i < std::max(workers, 1); ++i)
        workers_.emplace_back([queue = queue_] {
            for (WorkQueue::Job job; queue->take(job); job = nullptr) job();
        });
}

PictureLoader::~PictureLoader() {
    std::map<Ticket, Shared::Waiting> dropped;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        for (auto& [ticket, w] : shared_->waiting) {
            w.job->stop.cancel();
            if (w.partJob) w.partJob->stop.cancel();
        }
        shared_->queue.clear();
        dropped.swap(shared_->waiting);
    }
    queue_->close();
    // The workers are joined as they go: each decode under way has been
    // cancelled and ends at its next read.
}

std::shared_ptr<PictureLoader::Work> PictureLoader::newWork(const std::string& path, const std::optional<FirstPart>& first) {
    auto job = std::make_shared<Work>();
    job->path = path;
    job->first = first;
    job->busy = decoder_.pixels().busy();
    job->tally = std::make_shared<PixelTally>(decoder_.pixels().shared_from_this());
    return job;
}

// With the part shown first wanted before the whole, that part is decoded
// alone beside the whole, on another worker, where that is quicker (a baseline
// JPEG, whose whole decode reaches the part's last row a third of the way in
// or later): the part is on show in a fraction of the whole's time.
IPictureLoader::Ticket PictureLoader::load(const std::string& path, const std::optional<FirstPart>& first, Part part,
                                           Done done) {
    std::shared_ptr<Work> job = newWork(path, first), partJob;
    if (first && !first->only && part) {
        partJob = newWork(path, FirstPart{first->view, true, true});
        partJob->partOnly = true;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        job->ticket = ++shared_->lastTicket;
        shared_->waiting.emplace(job->ticket, Shared::Waiting{job, std::move(part), std::move(done), partJob});
        if (partJob) {
            partJob->ticket = job->ticket;
            shared_->queue.push_back(partJob);
        }
        shared_->queue.push_back(job);
    }
    if (partJob) queue_->push([this] { decodeNext(); });
    queue_->push([this] { decodeNext(); });
    return job->ticket;
}

// Under the lock: the job stops at its next read, or leaves the queue.
void PictureLoader::drop(const std::shared_ptr<Work>& job) {
    if (!job) return;
    job->stop.cancel();
    auto& queue = shared_->queue;
    const auto queued = std::find(queue.begin(), queue.end(), job);
    if (queued != queue.end()) queue.erase(queued);
}

void PictureLoader::cancel(Ticket ticket) {
    Shared::Waiting dropped;  // let go outside the lock
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto it = shared_->waiting.find(ticket);
    if (it == shared_->waiting.end()) return;
    dropped = std::move(it->second);
    shared_->waiting.erase(it);
    drop(dropped.job);
    drop(dropped.partJob);
}

// On a worker: the file longest queued, if any is left (a cancelled one is not).
void PictureLoader::decodeNext() {
    std::shared_ptr<Work> job;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->closed || shared_->queue.empty()) return;
        job = std::move(shared_->queue.front());
        shared_->queue.pop_front();
    }
    job->stop.setDeadline(DecodeStop::Clock::now() + timeBound_);
    if (job->partOnly) {
        decodePart(job);
        return;
    }
    Decoded decoded;
    {
        const PixelTally::Counting counting(*job->tally);
        decoded = decoder_.decodeWithFrames(job->path, job->stop, job->first,
                                            [this, &job](PicturePtr part) { handOverPart(job, std::move(part)); });
    }
    // The frames after the first are read on these workers, from the file just read.
    if (decoded.frames && decoded.result.state == DecodeState::Loaded)
        decoded.result.animation = std::make_shared<WorkerAnimation>(std::move(decoded.frames), queue_, windowThread_);
    job->busy.reset();
    finish(job, std::move(decoded.result));
}

// On a worker: the part shown first alone, handed over as a part of the whole
// decode under way beside it (nothing when it is no quicker than the whole).
void PictureLoader::decodePart(const std::shared_ptr<Work>& job) {
    DecodeResult result;
    {
        const PixelTally::Counting counting(*job->tally);
        result = decoder_.decodeWithFrames(job->path, job->stop, job->first, nullptr).result;
    }
    job->busy.reset();
    if (result.state == DecodeState::Loaded && result.picture && !isWhole(*result.picture))
        handOverPart(job, std::move(result.picture));
}

void PictureLoader::handOverPart(const std::shared_ptr<Work>& job, PicturePtr part) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed || job->stop.cancelled()) return;
    windowThread_.post([shared = shared_, ticket = job->ticket, part = std::move(part)]() mutable {
        Part take;
        {
            std::lock_guard<std::mutex> held(shared->mutex);
            const auto it = shared->waiting.find(ticket);
            if (it == shared->waiting.end() || !it->second.part) return;  // cancelled meanwhile, or no part wanted
            take = it->second.part;  // the ticket still waits for its result
        }
        take(std::move(part));
    });
}

void PictureLoader::finish(const std::shared_ptr<Work>& job, DecodeResult result) {
    // Under the lock, so that the scheduler is not posted to once the loader
    // is going, and the window's thread sees all the worker wrote.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed || job->stop.cancelled()) return;
    if (const auto it = shared_->waiting.find(job->ticket); it != shared_->waiting.end()) drop(it->second.partJob);
    windowThread_.post([shared = shared_, ticket = job->ticket, tally = job->tally, result = std::move(result)]() mutable {
        Done done;
        {
            std::lock_guard<std::mutex> held(shared->mutex);
            const auto it = shared->waiting.find(ticket);
            if (it == shared->waiting.end()) return;  // cancelled meanwhile
            done = std::move(it->second.done);
            shared->waiting.erase(it);
        }
        tally->release();  // the pixels are the receiver's to count now
        done(std::move(result));
    });
}

}  // namespace plix::imaging
