#pragma once
// Answers that may arrive after whoever asked for them has gone. An object
// that asks keeps a Lifeline and wraps each answer's handler in it; a wrapped
// handler that runs after the object has gone does nothing.
#include <memory>
#include <utility>

namespace plix {

class Lifeline {
public:
    Lifeline() = default;
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    template <class F>
    auto guard(F f) const {
        return [alive = std::weak_ptr<const char>(token_), f = std::move(f)](auto&&... args) mutable {
            if (alive.expired()) return;
            f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace plix
