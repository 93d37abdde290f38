#pragma once
// The memory the viewer may hold for pictures besides the one on show, and
// who holds what of it. The picture store keeps what it reads ahead within
// what the other holders (the clipboard's copy) leave.
//
// Window's thread only: holders that work elsewhere change their share from
// there.
#include <cstddef>
#include <map>
#include <string>

#include "signal.h"

namespace plix {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t totalBytes) : total_(totalBytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::size_t total() const { return total_; }
    // What `holder` takes from now on (0: nothing). Raises Changed when that
    // differs from what it took before.
    void hold(const std::string& holder, std::size_t bytes) {
        auto it = held_.find(holder);
        const std::size_t before = it == held_.end() ? 0 : it->second;
        if (before == bytes) return;
        if (bytes == 0) held_.erase(it);
        else held_[holder] = bytes;
        heldSum_ = heldSum_ - before + bytes;
        Changed.emit();
    }
    std::size_t heldBy(const std::string& holder) const {
        auto it = held_.find(holder);
        return it == held_.end() ? 0 : it->second;
    }
    // What all holders take together, and what is left of the total.
    std::size_t held() const { return heldSum_; }
    std::size_t left() const { return heldSum_ >= total_ ? 0 : total_ - heldSum_; }

    Signal<> Changed;

private:
    std::size_t total_;
    std::map<std::string, std::size_t> held_;
    std::size_t heldSum_ = 0;
};

}  // namespace plix
