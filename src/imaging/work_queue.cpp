/*
 * Jobs go in under the mutex and come out oldest first, a First job ahead of the Soon ones;
 * closing wakes the waiting workers and leaves nothing to take.
 */
#include "work_queue.h"

namespace plix::imaging {

bool WorkQueue::push(Job job, Priority priority) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        (priority == Priority::First ? first_ : soon_).push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkQueue::close() {
    std::deque<Job> dropped, droppedToo;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(first_);
        droppedToo.swap(soon_);
    }
    wake_.notify_all();
}

bool WorkQueue::take(Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return closed_ || !first_.empty() || !soon_.empty(); });
    if (closed_) return false;
    // The wait ended with a job in one of them, so soon_ holds one when first_ is empty.
    std::deque<Job>& from = first_.empty() ? soon_ : first_;
    job = std::move(from.front());
    from.pop_front();
    return true;
}

}  // namespace plix::imaging
