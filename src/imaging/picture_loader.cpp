#include "picture_loader.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "worker_animation.h"

namespace plix::imaging {

namespace {

// The bytes of a file read ahead by its first part, kept for its whole: they
// hold no file open. Counted in the budget's decodes until the window's
// thread takes the result that holds them (its holder counts them from
// then on), and released on a worker.
class KeptPictureFile : public KeptFile {
public:
    KeptPictureFile(const PictureFile& read, std::shared_ptr<const BlockBytes> bytes, MemoryBudget* budget,
                    std::weak_ptr<WorkerPool> pool)
        : bytes_(bytes->bytes()), pool_(std::move(pool)), budget_(budget) {
        auto file = std::make_shared<PictureFile>();
        file->stamp = read.stamp;
        file->format = read.format;
        file->bytes = std::make_shared<const BufferedBytes>(std::move(bytes), 0);
        file_ = std::move(file);
        if (budget) budget->add(MemoryBudget::kDecodes, bytes_);
    }
    ~KeptPictureFile() override {
        uncount();
        if (const std::shared_ptr<WorkerPool> pool = pool_.lock()) pool->push([file = std::move(file_)] {});
    }
    std::size_t bytes() const override { return bytes_; }
    const std::shared_ptr<const PictureFile>& file() const { return file_; }
    // The result's receiver counts them now.
    void uncount() const {
        if (MemoryBudget* b = budget_.exchange(nullptr)) b->remove(MemoryBudget::kDecodes, bytes_);
    }

private:
    std::shared_ptr<const PictureFile> file_;
    std::size_t bytes_;
    std::weak_ptr<WorkerPool> pool_;
    mutable std::atomic<MemoryBudget*> budget_;
};

}  // namespace

// The file of one ticket, opened once by whichever of its decodes comes
// first, read by both through the same buffered source, and released on a
// worker by the last of them to end.
struct PictureLoader::OneOpen {
    std::mutex mutex;
    int users = 0;  // its decodes that have not ended
    bool opened = false;
    std::shared_ptr<const PictureFile> file;
    // The bytes read instead of the file, if any, counted in the budget's
    // decodes while they are read.
    std::shared_ptr<const KeptPictureFile> kept;
    MemoryBudget* keptIn = nullptr;
    ~OneOpen() {
        if (keptIn) keptIn->remove(MemoryBudget::kDecodes, kept->bytes());
    }
};

// One file to decode, as the workers see it. Its `done` stays with the
// window's thread, so that whatever it holds is released there.
struct PictureLoader::Work {
    Ticket ticket = 0;
    std::string path;
    std::shared_ptr<OneOpen> open;  // shared with the decode of its part alone, if any
    std::optional<FirstPart> first;
    // A decode of the part shown first alone, beside the whole one of the
    // same ticket on another worker: its picture goes to the ticket's part.
    bool partOnly = false;
    std::weak_ptr<Work> partner;  // the whole decode's: the part decoded alone beside it
    DecodeStop stop;
    PixelPool::Busy busy;  // spares are worth keeping while this is queued or under way
    // Its pixels, counted in the budget's decodes until the window's thread
    // has taken the result (or it is dropped).
    std::shared_ptr<PixelTally> tally;
};

// What the workers share: the files to decode, the one longest queued first.
struct PictureLoader::DecodeQueue {
    DecodeQueue(Decoder& d, IScheduler& w, std::chrono::milliseconds bound, Replies<Waiting>::Sender s)
        : decoder(d), window(w), timeBound(bound), to(std::move(s)) {}
    Decoder& decoder;
    IScheduler& window;
    const std::chrono::milliseconds timeBound;
    const Replies<Waiting>::Sender to;
    std::weak_ptr<WorkerPool> pool;  // for the animations; set before any work

    std::mutex mutex;
    std::deque<std::shared_ptr<Work>> queue;
};

namespace {

using DecodeQueue = PictureLoader::DecodeQueue;
using Work = PictureLoader::Work;
using Waiting = PictureLoader::Waiting;
using OneOpen = PictureLoader::OneOpen;

// On a worker: the ticket's file, opened by the first of its decodes to ask.
std::shared_ptr<const PictureFile> fileOf(DecodeQueue& s, const Work& job) {
    std::lock_guard<std::mutex> lock(job.open->mutex);
    if (!job.open->opened) {
        job.open->file = job.open->kept ? job.open->kept->file() : s.decoder.openFile(job.path);
        job.open->opened = true;
    }
    return job.open->file;
}

// The job reads the file no more: the file, for the last to end to release
// (on a worker: closing a file may wait for its file system).
std::shared_ptr<const PictureFile> leave(const Work& job) {
    std::lock_guard<std::mutex> lock(job.open->mutex);
    return --job.open->users == 0 ? std::move(job.open->file) : nullptr;
}

// The files left by jobs that never ran, released on a worker.
void releaseFiles(DecodeQueue& s, std::vector<std::shared_ptr<const PictureFile>> files) {
    std::erase(files, nullptr);
    if (files.empty()) return;
    if (const std::shared_ptr<WorkerPool> pool = s.pool.lock()) pool->push([files = std::move(files)] {});
}

// Under the lock: the job stops at its next read, or leaves the queue; the
// ticket's file, when it was the last to read it.
std::shared_ptr<const PictureFile> drop(DecodeQueue& s, const std::shared_ptr<Work>& job) {
    if (!job) return nullptr;
    job->stop.cancel();
    const auto queued = std::find(s.queue.begin(), s.queue.end(), job);
    if (queued == s.queue.end()) return nullptr;
    s.queue.erase(queued);
    return leave(*job);
}

void handOverPart(DecodeQueue& s, const std::shared_ptr<Work>& job, PicturePtr part) {
    if (job->stop.cancelled()) return;
    s.to.update(job->ticket, [part = std::move(part)](Waiting& w) mutable {
        if (!w.part) return;   // no part wanted
        const auto take = w.part;  // the ticket still waits for its result; this may cancel it
        take(std::move(part));
    });
}

void finish(DecodeQueue& s, const std::shared_ptr<Work>& job, DecodeResult result) {
    std::shared_ptr<const PictureFile> unread;  // the partner's, had it not begun: released outside the lock
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (job->stop.cancelled()) return;
        unread = drop(s, job->partner.lock());
    }
    s.to.reply(job->ticket, [tally = job->tally, result = std::move(result)](Waiting& w) mutable {
        const auto done = std::move(w.done);
        w = {};                // its jobs are released first
        tally->release();      // the pixels are the receiver's to count now
        if (result.kept) static_cast<const KeptPictureFile&>(*result.kept).uncount();  // and so are the bytes kept
        done(std::move(result));
    });
}

// On a worker: the part shown first alone, handed over as a part of the whole
// decode under way beside it (nothing when it is no quicker than the whole).
void decodePart(DecodeQueue& s, const std::shared_ptr<Work>& job) {
    DecodeResult result;
    {
        const PixelTally::Counting counting(*job->tally, &job->stop);
        const std::shared_ptr<const PictureFile> file = fileOf(s, *job);
        result = s.decoder.decodeOpened(*file, job->stop, job->first, nullptr).result;
    }
    leave(*job);
    job->busy.reset();
    if (result.state == DecodeState::Loaded && result.picture && !isWhole(*result.picture))
        handOverPart(s, job, std::move(result.picture));
}

// On a worker: the file longest queued, if any is left (a cancelled one is not).
void decodeNext(DecodeQueue& s) {
    std::shared_ptr<Work> job;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.queue.empty()) return;
        job = std::move(s.queue.front());
        s.queue.pop_front();
    }
    job->stop.setDeadline(DecodeStop::Clock::now() + s.timeBound);
    if (job->partOnly) {
        decodePart(s, job);
        return;
    }
    Decoded decoded;
    {
        const PixelTally::Counting counting(*job->tally, &job->stop);
        const std::shared_ptr<const PictureFile> file = fileOf(s, *job);
        decoded = s.decoder.decodeOpened(*file, job->stop, job->first,
                                         [&s, &job](PicturePtr part) { handOverPart(s, job, std::move(part)); });
        // A first part alone is read ahead: the decode of its whole, when the
        // picture is stepped onto, reads the file's bytes kept here instead of
        // the file (on a far share, each read a round trip). Only a file kept
        // whole as it is read is kept so.
        const DecodeResult& r = decoded.result;
        if (job->first && job->first->mode == FirstPart::Mode::Alone && !job->open->kept && r.state == DecodeState::Loaded && r.picture &&
            !isWhole(*r.picture) && !decoded.frames && file->bytes && !job->stop.stops())
            if (std::shared_ptr<const BlockBytes> bytes = file->bytes->wholeInMemory())
                decoded.result.kept = std::make_shared<const KeptPictureFile>(*file, std::move(bytes),
                                                                              &s.decoder.pixels().budget(), s.pool);
    }
    leave(*job);
    // The frames after the first are read on these workers, from the file just read.
    if (decoded.frames && decoded.result.state == DecodeState::Loaded)
        if (const std::shared_ptr<WorkerPool> pool = s.pool.lock())
            decoded.result.animation = std::make_shared<WorkerAnimation>(std::move(decoded.frames), pool, s.window);
    job->busy.reset();
    finish(s, job, std::move(decoded.result));
}

}  // namespace

PictureLoader::PictureLoader(Decoder& decoder, IScheduler& windowThread, int workers,
                             std::chrono::milliseconds timeBound, FileCalls files)
    : decoder_(decoder), replies_(windowThread),
      decodes_(std::make_shared<DecodeQueue>(decoder, windowThread, timeBound, replies_.sender())),
      pool_(std::make_shared<WorkerPool>(WorkerPool::wide(std::max(workers, 1)), decodes_)), files_(std::move(files)) {
    decodes_->pool = pool_;
    decoder_.pixels().keepSparesOnlyWhileBusy();
}

PictureLoader::~PictureLoader() {
    replies_.end();
    {
        const std::map<Ticket, Waiting> dropped = replies_.takeAll();  // released outside the lock
        std::vector<std::shared_ptr<const PictureFile>> files;
        {
            std::lock_guard<std::mutex> lock(decodes_->mutex);
            for (const auto& [ticket, w] : dropped) {
                w.job->stop.cancel();
                if (w.partJob) w.partJob->stop.cancel();
                if (w.opening) *w.opening = true;
            }
            for (const std::shared_ptr<Work>& job : decodes_->queue) files.push_back(leave(*job));
            decodes_->queue.clear();
        }
        releaseFiles(*decodes_, std::move(files));
    }
    // The decodes under way have been cancelled and end at their next read.
    pool_->close();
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
    return loadKept(path, nullptr, first, std::move(part), std::move(done));
}

IPictureLoader::Ticket PictureLoader::loadKept(const std::string& path, const KeptFilePtr& kept,
                                               const std::optional<FirstPart>& first, Part part, Done done) {
    std::shared_ptr<Work> job = newWork(path, first), partJob;
    job->open = std::make_shared<OneOpen>();
    job->open->kept = std::dynamic_pointer_cast<const KeptPictureFile>(kept);
    if (job->open->kept) {
        job->open->keptIn = &decoder_.pixels().budget();
        job->open->keptIn->add(MemoryBudget::kDecodes, job->open->kept->bytes());
    }
    job->open->users = 1;
    if (first && !first->alone() && part) {
        partJob = newWork(path, FirstPart{first->view, FirstPart::Mode::AloneIfQuicker});
        partJob->partOnly = true;
        partJob->open = job->open;
        job->open->users = 2;
        job->partner = partJob;
    }
    const auto opening = files_ ? std::make_shared<std::atomic<bool>>(false) : nullptr;
    const Ticket ticket = replies_.add(Waiting{job, std::move(part), std::move(done), partJob, opening});
    job->ticket = ticket;
    if (partJob) partJob->ticket = ticket;
    std::vector<std::shared_ptr<Work>> jobs;
    if (partJob) jobs.push_back(partJob);
    jobs.push_back(job);
    if (!files_) {
        queue(jobs);
        return ticket;
    }
    // The file is opened in its file system's lane (a dead share holds a few
    // threads there, none of the workers'); its decodes are queued once it is.
    files_(path,
           [weak = std::weak_ptr<DecodeQueue>(decodes_), pool = std::weak_ptr<WorkerPool>(pool_), jobs = std::move(jobs)] {
               const std::shared_ptr<DecodeQueue> s = weak.lock();
               if (!s) return;
               const std::shared_ptr<const PictureFile> file = fileOf(*s, *jobs.back());
               std::vector<std::shared_ptr<const PictureFile>> unread;  // let go here, outside the lock
               std::size_t queued = 0;
               {
                   std::lock_guard<std::mutex> lock(s->mutex);
                   for (const std::shared_ptr<Work>& one : jobs) {
                       if (one->stop.cancelled()) {
                           unread.push_back(leave(*one));
                       } else {
                           s->queue.push_back(one);
                           ++queued;
                       }
                   }
               }
               if (const std::shared_ptr<WorkerPool> p = pool.lock())
                   for (std::size_t i = 0; i < queued; ++i) p->push([raw = s.get()] { decodeNext(*raw); });
           },
           opening);
    return ticket;
}

void PictureLoader::queue(const std::vector<std::shared_ptr<Work>>& jobs) {
    {
        std::lock_guard<std::mutex> lock(decodes_->mutex);
        for (const std::shared_ptr<Work>& one : jobs) decodes_->queue.push_back(one);
    }
    // The pool holds the shared state as long as its threads live.
    for (std::size_t i = 0; i < jobs.size(); ++i) pool_->push([s = decodes_.get()] { decodeNext(*s); });
}

void PictureLoader::cancel(Ticket ticket) {
    const std::optional<Waiting> dropped = replies_.take(ticket);  // released outside the lock
    if (!dropped) return;
    if (dropped->opening) *dropped->opening = true;  // an open not begun is not made
    std::vector<std::shared_ptr<const PictureFile>> files;
    {
        std::lock_guard<std::mutex> lock(decodes_->mutex);
        files.push_back(drop(*decodes_, dropped->job));
        files.push_back(drop(*decodes_, dropped->partJob));
    }
    releaseFiles(*decodes_, std::move(files));
}

}  // namespace plix::imaging
