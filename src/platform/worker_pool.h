#pragma once
// The threads that run work away from the window's thread: serial (one
// thread, the jobs in the order pushed), a fixed number wide, or growing.
// Jobs of the First priority are taken before every job of the Soon one;
// within a priority in the order pushed.
//
// The pool's threads run as background work (SCHED_BATCH on Linux): a thread
// woken by a push never takes the processor from the thread that pushed (the
// window's, which goes on to show what the key asked for); it runs once that
// thread waits, or on a free processor, with the same share as any other.
//
// Growing past a stuck call: a pool whose `most` is above its `kept` starts
// another thread whenever a job is pushed that no idle thread is there to
// take, up to `most`; so a job stuck in the kernel (a call on a dead network
// share) holds up nothing but itself until `most` are stuck. A thread above
// `kept` ends once it has been idle for `idleEnd`.
//
// The end (close(), or the destructor): the pool takes no more work (push()
// is false) and wakes its idle threads; the jobs not started are dropped,
// released outside the lock, or with Queued::Run still run in turn. It then
// waits, at most `most` (by default kEndWait), for every thread to end: a
// thread still in a job after that (stuck in the kernel) is left to end on
// its own, detached. A thread holds only the pool's shared state, and what
// was given to keep with it (`keep`), never the WorkerPool itself; whatever a
// job refers to besides must outlive it or be held by it.
#include <chrono>
#include <functional>
#include <memory>

namespace plix {

class WorkerPool {
public:
    using Job = std::function<void()>;
    enum class Priority { Soon, First };
    enum class Queued { Dropped, Run };
    static constexpr std::chrono::milliseconds kEndWait{2000};
    // For close(): waits for the threads however long they take.
    static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

    struct Shape {
        int start = 1;  // threads started at once
        int kept = 1;   // threads that stay however long they are idle
        int most = 1;   // the most there may be at once
        std::chrono::milliseconds idleEnd{10000};
    };
    static Shape serial() { return {1, 1, 1}; }
    static Shape wide(int threads) {
        const int n = threads < 1 ? 1 : threads;
        return {n, n, n};
    }
    // Threads started as work comes, `kept` of them staying, up to `most`.
    static Shape growing(int kept, int most, std::chrono::milliseconds idleEnd = std::chrono::seconds(10)) {
        return {0, kept, most < 1 ? 1 : most, idleEnd};
    }

    // `keep` lives as long as the last thread of the pool: what the jobs may
    // point into without holding it.
    explicit WorkerPool(Shape shape = serial(), std::shared_ptr<void> keep = nullptr);
    // Ends the pool as close() does, when that has not been done.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // From any thread. False once the pool is closed: the job is dropped.
    bool push(Job job, Priority priority = Priority::Soon);
    // Runs `work` on the calling thread and, beside it, on up to `helpers` of
    // the pool's threads that take it up before the caller's own run has
    // ended (one that comes later does nothing); returns once every run has
    // ended. `work` shares itself out (each run takes the next piece).
    void together(int helpers, const std::function<void()>& work);
    // Waits until no job is queued or under way; false when that takes longer than `most`.
    bool settle(std::chrono::milliseconds most);
    // See above. Once closed, a second close returns at once; a pool closed
    // from one of its own threads does not wait for that thread.
    void close(Queued queued = Queued::Dropped, std::chrono::milliseconds most = kEndWait);

    // How many threads there are now (for tests).
    int threads() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace plix
