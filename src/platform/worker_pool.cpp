#include "worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace plix {

struct WorkerPool::State {
    State(Shape s, std::shared_ptr<void> k)
        : kept(std::max(s.kept, 0)), most(std::max({s.most, s.kept, 1})), idleEnd(s.idleEnd), keep(std::move(k)) {}
    const int kept, most;
    const std::chrono::milliseconds idleEnd;
    const std::shared_ptr<void> keep;

    std::mutex mutex;
    std::condition_variable wake;     // a job is queued, or the pool closes
    std::condition_variable changed;  // a job has ended, or a thread
    std::deque<Job> first, soon;
    int threads = 0, idle = 0, busy = 0;
    bool closed = false;

    std::size_t queued() const { return first.size() + soon.size(); }
};

namespace {

using State = WorkerPool::State;
thread_local const State* ownPool = nullptr;

// Background work: woken, it does not take the processor from the thread
// that pushed the job.
void runInBackground() {
#ifdef SCHED_BATCH
    sched_param none{};
    none.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
#endif
}

void run(std::shared_ptr<State> s) {
    runInBackground();
    ownPool = s.get();
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        auto& queue = !s->first.empty() ? s->first : s->soon;
        if (!queue.empty()) {
            WorkerPool::Job job = std::move(queue.front());
            queue.pop_front();
            ++s->busy;
            lock.unlock();
            job();
            job = nullptr;  // what it holds goes before the lock is taken again
            lock.lock();
            --s->busy;
            if (s->busy == 0 && s->queued() == 0) s->changed.notify_all();
            continue;
        }
        if (s->closed) break;
        ++s->idle;
        bool woken = true;
        const auto ready = [&] { return s->closed || s->queued() != 0; };
        if (s->threads > s->kept) woken = s->wake.wait_for(lock, s->idleEnd, ready);
        else s->wake.wait(lock, ready);
        --s->idle;
        if (!woken && s->threads > s->kept) break;
    }
    --s->threads;
    s->changed.notify_all();
}

// With the lock held. A thread that cannot be had is not there: those there
// are take the job (none at all: it waits for the next push).
void startThread(const std::shared_ptr<State>& s) {
    try {
        std::thread(run, s).detach();
        ++s->threads;
    } catch (const std::system_error&) {
    }
}

template <class Predicate>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds most,
             Predicate ready) {
    if (most == WorkerPool::kForever) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, most, ready);
}

}  // namespace

WorkerPool::WorkerPool(Shape shape, std::shared_ptr<void> keep)
    : state_(std::make_shared<State>(shape, std::move(keep))) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (int i = 0; i < std::min(shape.start, state_->most); ++i) startThread(state_);
}

WorkerPool::~WorkerPool() { close(); }

bool WorkerPool::push(Job job, Priority priority) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closed) return false;
    (priority == Priority::First ? state_->first : state_->soon).push_back(std::move(job));
    // Every job queued has a thread to take it, up to the most there may be:
    // one stuck in the kernel holds up nothing else.
    if (state_->queued() > static_cast<std::size_t>(state_->idle) && state_->threads < state_->most)
        startThread(state_);
    state_->wake.notify_one();
    return true;
}

void WorkerPool::together(int helpers, const std::function<void()>& work) {
    struct Runs {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
        bool over = false;  // the caller's own run has ended: no helper starts now
    };
    const auto runs = std::make_shared<Runs>();
    for (int i = 0; i < helpers; ++i)
        if (!push([runs, work = &work] {
                {
                    std::lock_guard<std::mutex> lock(runs->mutex);
                    if (runs->over) return;
                    ++runs->running;
                }
                (*work)();
                std::lock_guard<std::mutex> lock(runs->mutex);
                --runs->running;
                runs->ended.notify_all();
            }, Priority::First))
            break;
    work();
    std::unique_lock<std::mutex> lock(runs->mutex);
    runs->over = true;
    runs->ended.wait(lock, [&] { return runs->running == 0; });
}

bool WorkerPool::settle(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return waitFor(state_->changed, lock, most, [this] { return state_->busy == 0 && state_->queued() == 0; });
}

void WorkerPool::close(Queued queued, std::chrono::milliseconds most) {
    std::deque<Job> dropped, droppedToo;  // released outside the lock
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    if (queued == Queued::Dropped) {
        dropped.swap(state_->first);
        droppedToo.swap(state_->soon);
    }
    state_->wake.notify_all();
    state_->changed.notify_all();  // settle() may hold now
    lock.unlock();
    dropped.clear();
    droppedToo.clear();
    if (ownPool == state_.get()) return;
    lock.lock();
    // The threads end as soon as the jobs they are in return; one stuck in
    // the kernel is not waited for longer than `most`.
    waitFor(state_->changed, lock, most, [this] { return state_->threads == 0; });
}

int WorkerPool::threads() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->threads;
}

}  // namespace plix
