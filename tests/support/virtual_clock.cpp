/*
 * Moves time by jumping from one due timer to the next, with posted tasks run between ticks.
 */
#include "virtual_clock.h"

#include <algorithm>

namespace plix::test {

IScheduler::TimerId VirtualClock::start(int intervalMs, std::function<void()> tick) {
    // A zero interval would stay due at the same moment and keep advance() from ending.
    int iv = std::max(1, intervalMs);
    timers_[++lastId_] = Entry{now_ + iv, iv, iv, std::move(tick)};
    return lastId_;
}

void VirtualClock::stop(TimerId id) { timers_.erase(id); }

void VirtualClock::setInterval(TimerId id, int intervalMs) {
    auto it = timers_.find(id);
    // The pending tick keeps its due time: 100 ms changed to 50 at time 30 still fires at 100,
    // then at 150.
    if (it != timers_.end()) it->second.nextInterval = std::max(1, intervalMs);
}

void VirtualClock::runPosted() {
    while (!posted_.empty()) {
        auto task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
}

void VirtualClock::advance(std::int64_t ms) {
    const std::int64_t end = now_ + ms;
    for (;;) {
        runPosted();
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers_.end()) break;
        now_ = next->second.due;
        Entry& e = next->second;
        // Rescheduled before the tick runs, because the tick may erase this entry.
        e.interval = e.nextInterval;
        e.due = now_ + e.interval;
        auto tick = e.tick;  // the tick may stop or restart this very timer
        tick();
    }
    runPosted();
    now_ = end;
}

}  // namespace plix::test
