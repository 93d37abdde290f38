#pragma once
// The one budget of memory the viewer may hold for pictures besides the one
// on show, and who holds what of it: the clipboard's copy, the decodes under
// way, the pixel pool's spare blocks (and blocks on their way back to the
// kernel), an animation's frames, the files a small picture is copied into
// for the compositor to show it from. The picture store keeps what it reads
// ahead within what the others leave (left()), and gives way when they take
// more.
//
// Any thread may change a holder's share; the lock inside is held only to
// add two numbers, never across anything else, and what is held in all is
// read without it. Changed is raised on the window's thread: at once for a
// change made there, through the scheduler's post for one made elsewhere
// (several such changes may raise it once).
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lifeline.h"
#include "scheduler.h"
#include "signal.h"

// The budget's size unless the build gives another, in MiB.
#ifndef PLIX_READAHEAD_MB
#define PLIX_READAHEAD_MB 512
#endif

namespace plix {

inline constexpr int kReadAheadMiB = PLIX_READAHEAD_MB;
inline constexpr std::size_t kReadAheadBytes = std::size_t{PLIX_READAHEAD_MB} * 1024 * 1024;

class MemoryBudget {
public:
    // The names of the holders that work away from the window's thread.
    static constexpr const char* kDecodes = "decodes";  // pixels of the decodes under way
    static constexpr const char* kSpares = "spares";    // pixel blocks kept for reuse or being unmapped
    // And those of the window's thread besides the clipboard's.
    static constexpr const char* kReadAhead = "read-ahead";  // the picture store's pictures besides the one on show
    static constexpr const char* kAnimation = "animation";   // the frames of the animation on show
    static constexpr const char* kScreenStaging = "screen staging";  // files small pictures go to the screen from

    // Made on the window's thread. Without a scheduler, a change made on
    // another thread raises no Changed.
    explicit MemoryBudget(std::size_t totalBytes, IScheduler* windowThread = nullptr)
        : total_(totalBytes), window_(windowThread), windowId_(std::this_thread::get_id()) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::size_t total() const { return total_; }
    // What `holder` takes from now on (0: nothing).
    void hold(const std::string& holder, std::size_t bytes) {
        change(holder, [bytes](std::size_t) { return bytes; });
    }
    // What `holder` takes grows, or shrinks, by `bytes`.
    void add(const std::string& holder, std::size_t bytes) {
        change(holder, [bytes](std::size_t before) { return before + bytes; });
    }
    void remove(const std::string& holder, std::size_t bytes) {
        change(holder, [bytes](std::size_t before) { return before >= bytes ? before - bytes : 0; });
    }
    std::size_t heldBy(const std::string& holder) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = held_.find(holder);
        return it == held_.end() ? 0 : it->second;
    }
    // What all holders take together, and what is left of the total.
    std::size_t held() const { return heldSum_.load(std::memory_order_acquire); }
    std::size_t left() const {
        const std::size_t h = held();
        return h >= total_ ? 0 : total_ - h;
    }

    Signal<> Changed;

private:
    void change(const std::string& holder, const std::function<std::size_t(std::size_t)>& next) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = held_.find(holder);
            const std::size_t before = it == held_.end() ? 0 : it->second;
            const std::size_t bytes = next(before);
            if (before == bytes) return;
            if (bytes == 0) held_.erase(it);
            else held_[holder] = bytes;
            heldSum_.store(heldSum_.load(std::memory_order_relaxed) - before + bytes, std::memory_order_release);
        }
        changed();
    }
    void changed() {
        if (std::this_thread::get_id() == windowId_) {
            Changed.emit();
            return;
        }
        if (!window_ || posted_.exchange(true, std::memory_order_acq_rel)) return;
        window_->post(lifeline_.guard([this] {
            posted_.store(false, std::memory_order_release);
            Changed.emit();
        }));
    }

    const std::size_t total_;
    IScheduler* const window_;
    const std::thread::id windowId_;
    mutable std::mutex mutex_;  // held_ and the writes of heldSum_
    std::map<std::string, std::size_t> held_;
    std::atomic<std::size_t> heldSum_{0};
    std::atomic<bool> posted_{false};  // a Changed is on its way to the window's thread
    Lifeline lifeline_;  // for the Changed on its way
};

}  // namespace plix
