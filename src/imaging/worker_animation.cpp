#include "worker_animation.h"

#include <deque>
#include <mutex>

namespace plix::imaging {

// What the jobs on the workers share with the animation, which may go first.
struct WorkerAnimation::FrameQueue {
    struct Request {
        Ticket ticket;
        int index;
        std::shared_ptr<DecodeStop> stop;
    };
    FrameQueue(std::shared_ptr<IFrameSource> f, Replies<Wanted>::Sender s) : frames(std::move(f)), to(std::move(s)) {}

    const std::shared_ptr<IFrameSource> frames;  // read by the one job that runs the requests
    const Replies<Wanted>::Sender to;
    std::mutex mutex;  // never held across a read
    std::deque<Request> requests;  // not yet read
    bool running = false;          // a job on the workers reads the requests
};

WorkerAnimation::WorkerAnimation(std::shared_ptr<IFrameSource> frames, std::shared_ptr<WorkerPool> workers,
                                 IScheduler& windowThread)
    : replies_(windowThread), queue_(std::make_shared<FrameQueue>(frames, replies_.sender())),
      workers_(std::move(workers)), frameCount_(frames->frameCount()), plays_(frames->plays()),
      firstDelayMs_(frames->firstDelayMs()) {}

WorkerAnimation::~WorkerAnimation() {
    replies_.end();
    const std::map<Ticket, Wanted> dropped = replies_.takeAll();  // released outside the lock
    std::lock_guard<std::mutex> lock(queue_->mutex);
    for (const auto& [ticket, w] : dropped) w.stop->cancel();
    queue_->requests.clear();
}

IAnimation::Ticket WorkerAnimation::frame(int index, FrameDone done) {
    auto stop = std::make_shared<DecodeStop>();
    const Ticket ticket = replies_.add(Wanted{stop, std::move(done)});
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->requests.push_back({ticket, index, std::move(stop)});
        start = !queue_->running;
        queue_->running = true;
    }
    if (start && !workers_->push([queue = queue_] { run(*queue); }, WorkerPool::Priority::First)) {
        // The workers have closed: nothing will read it.
        const std::optional<Wanted> dropped = replies_.take(ticket);
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->running = false;
        queue_->requests.clear();
    }
    return ticket;
}

void WorkerAnimation::cancel(Ticket ticket) {
    const std::optional<Wanted> dropped = replies_.take(ticket);
    if (dropped) dropped->stop->cancel();  // under way: the read stops at its next read
}

// On a worker: reads the requests in turn until none is left (none once the
// animation has gone).
void WorkerAnimation::run(FrameQueue& queue) {
    for (;;) {
        FrameQueue::Request request;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.requests.empty()) {
                queue.running = false;
                return;
            }
            request = std::move(queue.requests.front());
            queue.requests.pop_front();
        }
        if (request.stop->cancelled()) continue;
        std::optional<Frame> frame = queue.frames->read(request.index, *request.stop);
        if (request.stop->cancelled()) continue;  // dropped here, on the worker
        queue.to.reply(request.ticket, [frame = std::move(frame)](Wanted& w) mutable {
            const FrameDone done = std::move(w.done);
            w = {};
            done(std::move(frame));
        });
    }
}

}  // namespace plix::imaging
