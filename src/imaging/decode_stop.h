#pragma once
// Tells a decode under way to give up: once cancelled (from any thread), or
// once past its deadline. The decoders read their files through readers that
// fail every read from then on, so a decode stops at its next read.
#include <atomic>
#include <chrono>

namespace plix::imaging {

class DecodeStop {
public:
    using Clock = std::chrono::steady_clock;
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    // Set by the thread that decodes, before it starts.
    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    bool overdue() const { return deadline_ != Clock::time_point::max() && Clock::now() >= deadline_; }
    bool stops() const { return cancelled() || overdue(); }
    // What a decode that was stopped fails with.
    const char* reason() const { return cancelled() ? "cancelled" : "took too long"; }

    // A stop that never comes.
    static const DecodeStop& never() {
        static const DecodeStop none;
        return none;
    }

private:
    std::atomic<bool> cancelled_{false};
    Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace plix::imaging
