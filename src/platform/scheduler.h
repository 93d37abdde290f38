#pragma once
// Where timers get their ticks from: the real event loop or a test's virtual clock.
#include <cstdint>
#include <functional>

namespace plix {

class IScheduler {
public:
    using TimerId = std::uint64_t;
    virtual ~IScheduler() = default;
    // Starts a periodic timer whose first tick is one interval from now.
    virtual TimerId start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop(TimerId id) = 0;
    // Changes the interval of a running timer from its next tick on; the
    // countdown under way is not restarted.
    virtual void setInterval(TimerId id, int intervalMs) = 0;
};

}  // namespace plix
