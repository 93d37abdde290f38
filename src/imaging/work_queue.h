#pragma once
// The jobs the loader's workers run in turn: the decodes of picture files and
// the frames of the animations, the frames first (a frame is due at its
// time; a picture can wait for the one decode under way).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace plix::imaging {

class WorkQueue {
public:
    using Job = std::function<void()>;
    enum class Priority { Soon, First };

    // Queues the job; false once the queue is closed, and the job is dropped.
    bool push(Job job, Priority priority = Priority::Soon);
    // The jobs not started are dropped (outside the lock), and every worker
    // ends once it is done with the job it runs.
    void close();
    // For the workers: waits for the next job; false once the queue is closed.
    bool take(Job& job);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> first_, soon_;
    bool closed_ = false;
};

}  // namespace plix::imaging
