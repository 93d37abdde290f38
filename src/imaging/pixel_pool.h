#pragma once
// Pixel memory for large decoded pictures, mapped straight from the kernel
// (fresh pages come zeroed and go back whole when unmapped) and handed back
// here when the last holder of a picture's block lets it go.
//
// A block handed back is kept as a spare for the next picture of about the
// same size: fresh memory costs a page fault per 4 KiB on every open. There
// are at most two spares, kept only while the memory budget has room for
// them; a fresh block that would not fit beside them sends them back. A pool
// told to keep spares only while busy (a loader knows when more decodes are
// coming; a decoder called directly does not) keeps them only while someone
// holds a Busy: when the last one goes the spares are released, so with one
// picture on show and nothing queued the pool holds that picture and nothing
// more (but the block kept ready, below). Such a pool keeps no spare while a
// block of about its size is out (the picture that replaced it on show, or
// the decode of the next): at any pace it holds one picture's memory of a
// size, not that and the last one's.
//
// Every block mapped is committed against the budget's bound from before it
// is mapped until it is unmapped (see MemoryBudget): a fresh block that would
// pass it sends the spares and the block kept ready back first, and one a
// decode asks for waits for memory on its way back; past that, none is made.
//
// Whoever hands a block back never unmaps it: unmapping a large block costs
// tens of milliseconds, which the window's thread must not spend (its last
// picture goes there) nor a worker under a lock. The blocks to unmap go to
// the reclaimer, a thread of its own (a serial worker pool's), and stay
// counted in the budget's spares until they are unmapped.
//
// A pool told to share its blocks maps each from a memory file of its own,
// which another process (the X server) may map too: a block keeps the file's
// descriptor, and the name the other process knows it by once it has one,
// until it comes back to the pool: the other process is told to forget it
// then (a spare reused is made known again).
// The file is emptied before its block is unmapped, so that its pages go
// back on the reclaimer's thread, not on the other process's when it lets
// go of its own mapping.
//
// A pool told to keep one block ready (of about a screenful, the size of the
// part of a picture the window shows first) makes it on the reclaimer's
// thread, its pages already there, and makes the next one there each time a
// part takes it (a pool keeping spares only while busy: once it is idle): the
// kernel's page allocation is paid away from the decode. A part bigger than
// it has the next one made as big.
// It is counted in the budget's spares, kept while the pool is idle too, and
// is the first to go when a fresh block or a spare would not fit.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "decode_stop.h"
#include "platform/memory_budget.h"
#include "platform/worker_pool.h"

namespace plix::imaging {

class PixelPool;

// The thread that unmaps the blocks pools release, in the order handed to it.
class PixelReclaimer {
public:
    // Runs on the reclaimer's thread once a block of that many bytes is unmapped.
    using Unmapped = std::function<void(std::size_t bytes)>;
    explicit PixelReclaimer(Unmapped unmapped = nullptr);
    // Unmaps what is still queued, then ends. (A program that ends with
    // _exit does not wait for it.)
    ~PixelReclaimer();
    PixelReclaimer(const PixelReclaimer&) = delete;
    PixelReclaimer& operator=(const PixelReclaimer&) = delete;

    // Unmaps the block on the reclaimer's thread, then runs `after` there
    // (a callable, or nullptr for nothing). A block mapped from a memory file
    // (`file` not -1) empties the file first and closes it.
    template <class After>
    void unmap(void* data, std::size_t size, After after, int file = -1) {
        pool_.push([this, data, size, file, after = std::move(after)]() mutable {
            unmapNow(data, size, file);
            if constexpr (!std::is_null_pointer_v<After>) {
                if constexpr (std::is_constructible_v<bool, After&>) {
                    if (after) after();
                } else {
                    after();
                }
            }
            if (unmapped_) unmapped_(size);
        });
    }
    // Waits until every block handed over so far is unmapped; false when
    // that takes longer than `most`.
    bool settle(std::chrono::milliseconds most) { return pool_.settle(most); }

    // Runs `job` on the reclaimer's thread, after what was handed over before it.
    void run(std::function<void()> job) { pool_.push(std::move(job)); }

private:
    friend class PixelPool;
    static void unmapNow(void* data, std::size_t size, int file);

    Unmapped unmapped_;
    WorkerPool pool_;
};

// The pixel memory one decode takes while it is under way, counted in the
// budget's decodes from the moment each block is asked for until release():
// the blocks a pool hands out on a thread while a Counting of the tally lives
// there are its own. A block that would pass the budget's bound waits there
// for memory on its way back as long as the Counting's stop lets it.
class PixelTally {
public:
    explicit PixelTally(std::shared_ptr<PixelPool> pool) : pool_(std::move(pool)) {}
    ~PixelTally() { release(); }
    PixelTally(const PixelTally&) = delete;
    PixelTally& operator=(const PixelTally&) = delete;

    void add(std::size_t bytes);
    // The decode's pixels are someone else's to count from now on.
    void release();

    class Counting {
    public:
        explicit Counting(PixelTally& tally, const DecodeStop* stop = nullptr);
        ~Counting();
        Counting(const Counting&) = delete;
        Counting& operator=(const Counting&) = delete;

    private:
        PixelTally* before_;
        const DecodeStop* stopBefore_;
    };
    // The tally counting on this thread, if any, and the stop of its decode.
    static PixelTally* current();
    static const DecodeStop* currentStop();
    void remove(std::size_t bytes);

private:
    std::shared_ptr<PixelPool> pool_;  // counted in its budget
    std::mutex mutex_;
    std::size_t bytes_ = 0;
};

// One picture's memory; back to its pool (or to malloc, for a small one) when it goes.
class PixelBlock {
public:
    ~PixelBlock();
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;
    void* data() const { return data_; }
    std::size_t size() const { return size_; }  // at least what was asked for
    // The memory file the block is mapped from, or -1 (a block of a pool that
    // does not share its blocks, or from malloc).
    int file() const { return file_; }
    // The name another process knows the block's file by, 0 until it has
    // one; it stays with the block's memory while the pool keeps it.
    std::uint32_t sharedName() const { return name_.load(std::memory_order_acquire); }
    void setSharedName(std::uint32_t name) { name_.store(name, std::memory_order_release); }
    // The name, taken away from the block (0 when it has none): whoever takes
    // it has the other process forget it, once.
    std::uint32_t takeSharedName() { return name_.exchange(0, std::memory_order_acq_rel); }

private:
    friend class PixelPool;
    PixelBlock(std::shared_ptr<PixelPool> pool, void* data, std::size_t size, int file = -1, std::uint32_t name = 0)
        : pool_(std::move(pool)), data_(data), size_(size), file_(file), name_(name) {}
    std::shared_ptr<PixelPool> pool_;  // none: from malloc
    void* data_;
    std::size_t size_;
    int file_;
    std::atomic<std::uint32_t> name_;
};

using PixelMemory = std::shared_ptr<PixelBlock>;

class PixelPool : public std::enable_shared_from_this<PixelPool> {
public:
    // A pool with a budget of its own, `budgetBytes` for its spares (an
    // animation's frames, which the player counts in the viewer's budget);
    // blocks under `smallest` bytes come from malloc. Without a reclaimer it
    // makes one of its own when it first lets a block go.
    explicit PixelPool(std::size_t budgetBytes, std::size_t smallest = kSmallest,
                       std::shared_ptr<PixelReclaimer> reclaimer = nullptr);
    // A pool whose spares, and blocks on their way back, are counted in
    // `budget` (kSpares), which outlives the pool and every block of it.
    PixelPool(MemoryBudget& budget, std::shared_ptr<PixelReclaimer> reclaimer, std::size_t smallest = kSmallest);
    // Hands the spares left to the reclaimer.
    ~PixelPool();
    PixelPool(const PixelPool&) = delete;
    PixelPool& operator=(const PixelPool&) = delete;

    // `bytes` of memory, zero-filled; not `zeroed`: left as it is, for
    // pixels about to be written over whole. Null when out of memory.
    // `firstPart`: the pixels of the part shown first, which take the block
    // kept ready when it is big enough.
    PixelMemory take(std::size_t bytes, bool zeroed = true, bool firstPart = false);
    std::size_t smallest() const { return smallest_; }
    // A decoder's working memory of `bytes` (a copy of a file, an image the
    // toolkit makes), committed against the budget's bound as a fresh block
    // is: false when it would pass it.
    MemoryBudget::Commitment commitWorking(std::size_t bytes, const DecodeStop& stop);

    // While one lives, the pool expects more pictures to be made.
    using Busy = std::shared_ptr<void>;
    Busy busy();
    void keepSparesOnlyWhileBusy();
    // From now on the pool keeps one block of `bytes` ready (see above),
    // the first made at once; 0: none.
    void keepOneReady(std::size_t bytes);
    // Runs with a shared block's name once the block comes back to the pool
    // (on the thread that let its last holder go), or is unmapped with one
    // (on the reclaimer's thread).
    using Forgotten = std::function<void(std::uint32_t name)>;
    // From now on the pool maps its blocks from memory files (see above);
    // called before its first block is taken.
    void shareBlocks(Forgotten forgotten);

    MemoryBudget& budget() const { return *ledger_->budget.load(); }
    // The given budget is about to go (its decoder goes): what is released
    // from now on is counted in one of the pool's own.
    void leaveBudget() { ledger_->budget.store(ledger_->own.get()); }
    // The thread its blocks are unmapped on (made when first needed, for a
    // pool without one given), for other pools to share.
    std::shared_ptr<PixelReclaimer> reclaimer();
    // Waits until the blocks released so far are unmapped (see PixelReclaimer::settle).
    bool settle(std::chrono::milliseconds most = std::chrono::seconds(10)) { return reclaimer()->settle(most); }

    std::size_t heldBytes() const;   // in pictures, spares and on their way back (blocks from malloc aside)
    std::size_t spareBytes() const;  // spares alone
    std::size_t readyBytes() const;  // the block kept ready, once it is made

    static constexpr std::size_t kSmallest = std::size_t(1) << 20;
    static constexpr std::size_t kMostSpares = 2;
    // How long a decode's block that would pass the budget's bound waits for
    // memory on its way back, at most (its stop may end it sooner).
    static constexpr std::chrono::milliseconds kMostWait{2000};

private:
    friend class PixelBlock;
    struct Block {
        void* data = nullptr;
        std::size_t size = 0;
        int file = -1;
        std::uint32_t name = 0;
    };
    // What the blocks on their way back still change once unmapped: shared
    // with the reclaimer, as the pool may go first.
    struct Ledger {
        std::atomic<std::size_t> held{0};
        std::shared_ptr<MemoryBudget> own;  // the pool's own budget
        std::atomic<MemoryBudget*> budget{nullptr};  // its own, or the one given
        Forgotten forgotten;                // set once, before any block is taken
        // The block kept ready: made on the reclaimer's thread.
        std::mutex readyMutex;
        Block ready;                 // none while it is being made, or taken
        std::size_t readySize = 0;  // 0: none kept ready
        bool making = false;
        bool closed = false;  // the pool is gone: a block made now is unmapped
        bool share = false;
    };

    Block mapped(std::size_t bytes, bool& zeroed);
    // Commits a fresh block of `rounded` bytes against the budget's bound,
    // letting the spares and the block kept ready go first where it would
    // not fit, then waiting for memory on its way back (with a stop only).
    bool commitFresh(std::size_t rounded, const DecodeStop* stop);
    bool takeSpare(std::size_t bytes, Block& out);
    static Block fileMapped(std::size_t rounded);
    static Block fresh(std::size_t rounded, bool share);
    // Has the block kept ready made on the reclaimer's thread, when it is wanted and not there.
    void prepare();
    // With the lock held: the block kept ready, moved out.
    void dropReady(std::vector<Block>& out);
    void keep(Block block);
    void idle();
    // With the lock held: the blocks to release are moved out, to be handed
    // to the reclaimer once the lock is released.
    void dropSpares(std::vector<Block>& out);
    void makeRoom(std::size_t bytes, std::vector<Block>& out);
    void release(const std::vector<Block>& blocks);

    std::shared_ptr<Ledger> ledger_;
    const std::size_t smallest_;
    bool shareBlocks_ = false;
    std::mutex reclaimerMutex_;
    std::shared_ptr<PixelReclaimer> reclaimer_;
    mutable std::mutex mutex_;
    std::vector<Block> spare_;  // oldest first
    std::size_t spareHeld_ = 0;
    std::vector<std::size_t> out_;  // the sizes of the pool's blocks in pictures and decodes
    int busy_ = 0;
    bool onlyWhileBusy_ = false;
};

}  // namespace plix::imaging
