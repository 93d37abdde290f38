#include "worker_animation.h"

#include <deque>
#include <map>
#include <mutex>

namespace plix::imaging {

// What the jobs on the workers share with the animation, which may go first.
struct WorkerAnimation::Shared {
    struct Wanted {
        std::shared_ptr<DecodeStop> stop;
        FrameDone done;  // stays with the window's thread, so that whatever it holds is let go there
    };
    struct Request {
        Ticket ticket;
        int index;
        std::shared_ptr<DecodeStop> stop;
    };
    Shared(std::shared_ptr<IFrameSource> f, IScheduler& w) : frames(std::move(f)), window(w) {}

    const std::shared_ptr<IFrameSource> frames;  // read by the one job that runs the requests
    IScheduler& window;
    std::mutex mutex;  // never held across a read
    std::map<Ticket, Wanted> wanted;  // asked for, neither cancelled nor handed over
    std::deque<Request> requests;     // not yet read
    bool running = false;             // a job on the workers reads the requests
    bool closed = false;              // the animation has gone
};

WorkerAnimation::WorkerAnimation(std::shared_ptr<IFrameSource> frames, std::shared_ptr<WorkQueue> workers,
                                 IScheduler& windowThread)
    : shared_(std::make_shared<Shared>(frames, windowThread)), workers_(std::move(workers)),
      frameCount_(frames->frameCount()), plays_(frames->plays()), firstDelayMs_(frames->firstDelayMs()) {}

WorkerAnimation::~WorkerAnimation() {
    std::map<Ticket, Shared::Wanted> dropped;  // let go outside the lock
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    for (auto& [ticket, w] : shared_->wanted) w.stop->cancel();
    dropped.swap(shared_->wanted);
    shared_->requests.clear();
}

IAnimation::Ticket WorkerAnimation::frame(int index, FrameDone done) {
    const Ticket ticket = ++lastTicket_;
    auto stop = std::make_shared<DecodeStop>();
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->wanted.emplace(ticket, Shared::Wanted{stop, std::move(done)});
        shared_->requests.push_back({ticket, index, std::move(stop)});
        start = !shared_->running;
        shared_->running = true;
    }
    if (start && !workers_->push([shared = shared_] { run(shared); }, WorkQueue::Priority::First)) {
        Shared::Wanted dropped;  // the workers have closed: nothing will read it
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->running = false;
        shared_->requests.clear();
        if (auto it = shared_->wanted.find(ticket); it != shared_->wanted.end()) {
            dropped = std::move(it->second);
            shared_->wanted.erase(it);
        }
    }
    return ticket;
}

void WorkerAnimation::cancel(Ticket ticket) {
    Shared::Wanted dropped;  // let go outside the lock
    std::lock_guard<std::mutex> lock(shared_->mutex);
    const auto it = shared_->wanted.find(ticket);
    if (it == shared_->wanted.end()) return;
    dropped = std::move(it->second);
    shared_->wanted.erase(it);
    dropped.stop->cancel();  // under way: the read stops at its next read
}

// On a worker: reads the requests in turn until none is left.
void WorkerAnimation::run(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Shared::Request request;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->closed || shared->requests.empty()) {
                shared->running = false;
                return;
            }
            request = std::move(shared->requests.front());
            shared->requests.pop_front();
        }
        if (request.stop->cancelled()) continue;
        std::optional<Frame> frame = shared->frames->read(request.index, *request.stop);
        if (request.stop->cancelled()) continue;  // dropped here, on the worker
        shared->window.post([shared, ticket = request.ticket, frame = std::move(frame)]() mutable {
            FrameDone done;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                const auto it = shared->wanted.find(ticket);
                if (shared->closed || it == shared->wanted.end()) return;  // cancelled meanwhile
                done = std::move(it->second.done);
                shared->wanted.erase(it);
            }
            done(std::move(frame));
        });
    }
}

}  // namespace plix::imaging
