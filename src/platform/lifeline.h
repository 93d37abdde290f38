#pragma once
// Answers that may arrive after whoever asked for them has gone. An object
// that asks keeps a Lifeline and wraps each answer's handler in it; a wrapped
// handler that runs after the object has gone does nothing.
//
// Work on another thread that hands its answer to the window's thread takes
// a Line: its post() reaches the scheduler only while the owner is there, and
// what it posts does nothing should the owner go before it runs. The owner's
// going (end(), or the destructor) waits for a post under way, never for more:
// once it has returned nothing more is posted in the owner's name, so a worker
// left stuck in a call may return long after the owner and the scheduler have
// gone.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "scheduler.h"

namespace plix {

class Lifeline {
    struct Token {
        std::mutex mutex;                // held across a post only
        std::atomic<bool> alive{true};  // cleared under the mutex
    };

public:
    Lifeline() = default;
    ~Lifeline() { end(); }
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    template <class F>
    auto guard(F f) const {
        return [token = token_, f = std::move(f)](auto&&... args) mutable {
            if (!token->alive.load(std::memory_order_acquire)) return;
            f(std::forward<decltype(args)>(args)...);
        };
    }

    // The owner is going: from now on nothing is posted through its lines and
    // no guarded handler runs. On the thread the handlers run on.
    void end() {
        std::lock_guard<std::mutex> lock(token_->mutex);
        token_->alive.store(false, std::memory_order_release);
    }

    // What another thread holds to hand answers back: it may outlive the owner.
    class Line {
    public:
        // Posts `task` to `window`, guarded, while the owner is there; false,
        // and nothing posted, once it has gone.
        template <class F>
        bool post(IScheduler& window, F task) const {
            std::lock_guard<std::mutex> lock(token_->mutex);
            if (!token_->alive.load(std::memory_order_relaxed)) return false;
            window.post([token = token_, task = std::move(task)]() mutable {
                if (token->alive.load(std::memory_order_acquire)) task();
            });
            return true;
        }
        bool alive() const { return token_->alive.load(std::memory_order_acquire); }

    private:
        friend class Lifeline;
        explicit Line(std::shared_ptr<Token> token) : token_(std::move(token)) {}
        std::shared_ptr<Token> token_;
    };
    Line line() const { return Line(token_); }

private:
    std::shared_ptr<Token> token_ = std::make_shared<Token>();
};

}  // namespace plix
