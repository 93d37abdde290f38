#pragma once
// Pixel memory for large decoded pictures, mapped straight from the kernel
// (fresh pages come zeroed and go back whole when unmapped) and handed back
// here when the last holder of a picture's block lets it go.
//
// A block handed back is kept as a spare for the next picture of about the
// same size: fresh memory costs a page fault per 4 KiB on every open. There
// are at most two spares, and they never add up to more than the budget. A pool told to keep spares only while
// busy (a loader knows when more decodes are coming; a decoder called directly
// does not) keeps them only while someone holds a Busy: when the last one goes
// the spares are unmapped, so with one picture on show and nothing queued the
// pool holds that picture and nothing more.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace plix::imaging {

class PixelPool;

// One picture's memory; back to its pool (or to malloc, for a small one) when it goes.
class PixelBlock {
public:
    ~PixelBlock();
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;
    void* data() const { return data_; }
    std::size_t size() const { return size_; }  // at least what was asked for

private:
    friend class PixelPool;
    PixelBlock(std::shared_ptr<PixelPool> pool, void* data, std::size_t size)
        : pool_(std::move(pool)), data_(data), size_(size) {}
    std::shared_ptr<PixelPool> pool_;  // none: from malloc
    void* data_;
    std::size_t size_;
};

using PixelMemory = std::shared_ptr<PixelBlock>;

class PixelPool : public std::enable_shared_from_this<PixelPool> {
public:
    // Blocks under `smallest` bytes come from malloc.
    explicit PixelPool(std::size_t budgetBytes, std::size_t smallest = kSmallest)
        : budget_(budgetBytes), smallest_(smallest) {}
    ~PixelPool();
    PixelPool(const PixelPool&) = delete;
    PixelPool& operator=(const PixelPool&) = delete;

    // `bytes` of memory, zero-filled; not `zeroed`: left as it is, for
    // pixels about to be written over whole. Null when out of memory.
    PixelMemory take(std::size_t bytes, bool zeroed = true);
    std::size_t smallest() const { return smallest_; }

    // While one lives, the pool expects more pictures to be made.
    using Busy = std::shared_ptr<void>;
    Busy busy();
    void keepSparesOnlyWhileBusy();

    std::size_t heldBytes() const;   // in pictures and spares (blocks from malloc aside)
    std::size_t spareBytes() const;  // spares alone

    static constexpr std::size_t kSmallest = std::size_t(1) << 20;
    static constexpr std::size_t kMostSpares = 2;

private:
    friend class PixelBlock;
    struct Block {
        void* data = nullptr;
        std::size_t size = 0;
    };

    Block mapped(std::size_t bytes, bool& zeroed);
    void keep(Block block);
    void idle();
    // With the lock held:
    void dropSpares();
    void unmap(Block block);

    const std::size_t budget_;
    const std::size_t smallest_;
    mutable std::mutex mutex_;
    std::vector<Block> spare_;  // oldest first
    std::size_t held_ = 0;
    std::size_t spareHeld_ = 0;
    int busy_ = 0;
    bool onlyWhileBusy_ = false;
};

}  // namespace plix::imaging
