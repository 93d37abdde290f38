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
//
// Beside it, the bound: the most memory held for pictures at any moment, the
// picture on show, every decode under way with its working memory and the
// memory on its way back to the kernel included (the viewer's is the decode
// limit and the budget together). What is held against it is committed
// before it is taken: each pixel block from its mapping until it is unmapped,
// a decoder's working memory and a file's bytes while they are held; the
// clipboard's copy and the animation's frames count in it by their shares of
// the budget. A commit that would pass the bound waits while memory on its
// way back would make room, and is refused otherwise.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <algorithm>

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
    static constexpr const char* kClipboard = "clipboard";   // the clipboard's copy
    static constexpr const char* kScreenStaging = "screen staging";  // files small pictures go to the screen from
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    // Made on the window's thread. Without a scheduler, a change made on
    // another thread raises no Changed.
    // `boundBytes`: the bound (none: kUnbounded).
    explicit MemoryBudget(std::size_t totalBytes, IScheduler* windowThread = nullptr,
                          std::size_t boundBytes = kUnbounded)
        : total_(totalBytes), bound_(boundBytes), window_(windowThread), windowId_(std::this_thread::get_id()) {}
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

    // ------------------------------------------------------------ the bound
    std::size_t bound() const { return bound_; }
    // What is held against the bound now, and the most it has ever been.
    std::size_t inBound() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return inBoundLocked();
    }
    std::size_t peak() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }
    // Commits `bytes` against the bound; false when they would pass it and
    // no memory on its way back would make room. Otherwise waits until it
    // has, at most `most`, and no longer than `stopped` (asked every few
    // milliseconds) says false.
    bool commit(std::size_t bytes, std::chrono::milliseconds most = std::chrono::milliseconds(0),
                const std::function<bool()>& stopped = nullptr) {
        const auto until = std::chrono::steady_clock::now() + most;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const std::size_t now = inBoundLocked();
            if (bytes <= bound_ && now <= bound_ - bytes) {
                committed_ += bytes;
                peak_ = std::max(peak_, now + bytes);
                return true;
            }
            // Would the memory on its way back make room?
            const std::size_t after = now - std::min(now, comingBack_);
            if (bytes > bound_ || after > bound_ - bytes) return false;
            if (std::chrono::steady_clock::now() >= until || (stopped && stopped())) return false;
            back_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    // Memory taken already, or that must be taken whatever the bound says (a
    // file's bytes being read), counted as committed: later commits see it.
    void charge(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        committed_ += bytes;
        peak_ = std::max(peak_, inBoundLocked());
    }
    // Committed bytes are let go; `back`: they were on their way back (onItsWay).
    void uncommit(std::size_t bytes, bool back = false) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            committed_ -= std::min(committed_, bytes);
            if (back) comingBack_ -= std::min(comingBack_, bytes);
        }
        back_.notify_all();
    }
    // Committed bytes are on their way back to the kernel: a commit that
    // they would make room for waits for them.
    void onItsWay(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        comingBack_ += bytes;
    }

    // Bytes committed while it lives (none when the commit was refused).
    class Commitment {
    public:
        Commitment() = default;
        Commitment(MemoryBudget& budget, std::size_t bytes, std::chrono::milliseconds most = {},
                   const std::function<bool()>& stopped = nullptr) {
            if (bytes == 0 || budget.commit(bytes, most, stopped)) {
                budget_ = &budget;
                bytes_ = bytes;
            }
        }
        ~Commitment() { reset(); }
        // Bytes committed already, let go when it goes.
        static Commitment adopt(MemoryBudget& budget, std::size_t bytes) {
            Commitment c;
            c.budget_ = &budget;
            c.bytes_ = bytes;
            return c;
        }
        Commitment(Commitment&& o) noexcept : budget_(std::exchange(o.budget_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
        Commitment& operator=(Commitment&& o) noexcept {
            if (this != &o) {
                reset();
                budget_ = std::exchange(o.budget_, nullptr);
                bytes_ = std::exchange(o.bytes_, 0);
            }
            return *this;
        }
        // Whether the bytes were committed.
        explicit operator bool() const { return budget_ != nullptr; }
        std::size_t bytes() const { return bytes_; }
        void reset() {
            if (budget_ && bytes_) budget_->uncommit(bytes_);
            budget_ = nullptr;
            bytes_ = 0;
        }

    private:
        MemoryBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

private:
    // With the lock held. The clipboard's copy and the animation's frames
    // are no pixel blocks of the decoder's: their shares count in the bound.
    std::size_t inBoundLocked() const {
        std::size_t sum = committed_;
        for (const char* holder : {kClipboard, kAnimation})
            if (auto it = held_.find(holder); it != held_.end()) sum += it->second;
        return sum;
    }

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
            peak_ = std::max(peak_, inBoundLocked());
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
    const std::size_t bound_;
    IScheduler* const window_;
    const std::thread::id windowId_;
    mutable std::mutex mutex_;  // held_ and the writes of heldSum_
    std::map<std::string, std::size_t> held_;
    std::atomic<std::size_t> heldSum_{0};
    std::size_t committed_ = 0;   // against the bound, under mutex_
    std::size_t comingBack_ = 0;  // of it, on its way back to the kernel
    std::size_t peak_ = 0;        // the most inBound() has been
    std::condition_variable back_;  // memory has come back
    std::atomic<bool> posted_{false};  // a Changed is on its way to the window's thread
    Lifeline lifeline_;  // for the Changed on its way
};

}  // namespace plix
