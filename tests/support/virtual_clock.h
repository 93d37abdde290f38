#pragma once
// A scheduler whose time moves only when a test advances it.
#include <cstdint>
#include <functional>
#include <deque>
#include <map>

#include "platform/scheduler.h"

namespace plix::test {

class VirtualClock : public IScheduler {
public:
    TimerId start(int intervalMs, std::function<void()> tick) override;
    void stop(TimerId id) override;
    void setInterval(TimerId id, int intervalMs) override;
    // Queued; runs at the next runPosted() or advance(). Single-threaded, as
    // the logic's tests are.
    void post(std::function<void()> task) override { posted_.push_back(std::move(task)); }

    // Runs the posted tasks in order, those they post included.
    void runPosted();
    std::size_t postedCount() const { return posted_.size(); }
    // Moves time on by ms, firing every timer that falls due on the way in
    // time order (earlier-started first on a tie), timers started by a tick
    // included. Posted tasks run first, and again after every tick.
    void advance(std::int64_t ms);
    std::int64_t now() const { return now_; }
    bool running(TimerId id) const { return timers_.count(id) != 0; }
    std::size_t runningCount() const { return timers_.size(); }

private:
    struct Entry {
        std::int64_t due;
        int interval;
        int nextInterval;
        std::function<void()> tick;
    };
    std::map<TimerId, Entry> timers_;
    std::deque<std::function<void()>> posted_;
    std::int64_t now_ = 0;
    TimerId lastId_ = 0;
};

}  // namespace plix::test
