#pragma once
// Timers on QTimer for the real event loop.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/scheduler.h"

class QObject;
class QTimer;

namespace plix::qt {

class QtScheduler : public IScheduler {
public:
    // The shortest interval a timer really ticks at: one display frame.
    static constexpr int kMinIntervalMs = 16;

    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    TimerId start(int intervalMs, std::function<void()> tick) override;
    void stop(TimerId id) override;
    void setInterval(TimerId id, int intervalMs) override;
    // Queued to the thread the scheduler was made on (the window's).
    void post(std::function<void()> task) override;

    bool running(TimerId id) const { return timers_.count(id) != 0; }

private:
    struct Entry {
        QTimer* timer;
        std::shared_ptr<std::function<void()>> tick;
        std::optional<int> nextInterval;  // applied inside the next timeout
    };
    void fire(TimerId id);
    std::map<TimerId, Entry> timers_;
    TimerId lastId_ = 0;
    QObject* context_;  // posted tasks run in its thread
};

}  // namespace plix::qt
