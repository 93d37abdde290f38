#pragma once
// A synchronous event: every handler runs inside emit(), in connection order.
// Handlers may connect or disconnect while an emit is running; a handler added
// during an emit is not run by that emit.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace plix {

template <class... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    std::size_t connect(Handler h) {
        slots_.push_back({++lastId_, std::make_shared<Handler>(std::move(h))});
        return lastId_;
    }
    void disconnect(std::size_t id) {
        for (auto it = slots_.begin(); it != slots_.end(); ++it)
            if (it->id == id) { slots_.erase(it); return; }
    }
    void emit(Args... args) const {
        // Copy the handles so handlers may change the list while we run.
        auto snapshot = slots_;
        for (auto& s : snapshot) (*s.fn)(args...);
    }
    bool empty() const { return slots_.empty(); }

private:
    struct Slot { std::size_t id; std::shared_ptr<Handler> fn; };
    std::vector<Slot> slots_;
    std::size_t lastId_ = 0;
};

}  // namespace plix
