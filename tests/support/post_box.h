#pragma once
// A scheduler for the tests of code that hands its answers over from worker
// threads: post() may come from any thread; the test's own thread runs what
// was posted while it waits, with a deadline, for what it expects. It has no
// timers.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/scheduler.h"

namespace plix::test {

class PostBox : public IScheduler {
public:
    static constexpr std::chrono::seconds kDeadline{20};

    TimerId start(int, std::function<void()>) override { return 0; }
    void stop(TimerId) override {}
    void setInterval(TimerId, int) override {}
    void post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(task));
        wake_.notify_all();
    }
    // Runs what is posted, on the calling thread, until `done` holds; false
    // when the deadline passes first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds most = kDeadline) {
        const auto end = std::chrono::steady_clock::now() + most;
        for (;;) {
            if (done()) return true;
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!wake_.wait_until(lock, end, [this] { return !posted_.empty(); })) return done();
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }
    // Runs what has been posted so far.
    void runPosted() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks.swap(posted_);
        }
        for (auto& t : tasks) t();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace plix::test
