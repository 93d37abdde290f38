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
    // Runs task on the window's thread once the event under way has finished,
    // in the order posted. The one call that may come from any thread: it is
    // how work done elsewhere hands its result to the logic.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace plix
