#pragma once
// Pixel memory for large decoded pictures, mapped straight from the kernel
// (fresh pages come zeroed and go back whole when unmapped) and handed back
// here when the last copy of a picture's image goes.
//
// A block handed back is kept as a spare for the next picture of about the
// same size: fresh memory costs a page fault per 4 KiB on every open. There
// are at most two spares, and they never add up to more than the budget. A pool told to keep spares only while
// busy (a loader knows when more decodes are coming; a decoder called directly
// does not) keeps them only while someone holds a Busy: when the last one goes
// the spares are unmapped, so with one picture on show and nothing queued the
// pool holds that picture and nothing more.
#include <QImage>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace plix::qt {

class PixelPool : public std::enable_shared_from_this<PixelPool> {
public:
    // Images under `smallest` bytes come from malloc.
    explicit PixelPool(std::size_t budgetBytes, std::size_t smallest = kSmallest)
        : budget_(budgetBytes), smallest_(smallest) {}
    ~PixelPool();
    PixelPool(const PixelPool&) = delete;
    PixelPool& operator=(const PixelPool&) = delete;

    // A zero-filled image of this size and format; null when out of memory.
    // Not `zeroed`: its pixels are left as they are, for an image about to be
    // written over whole.
    QImage make(QSize size, QImage::Format format, bool zeroed = true);

    // While one lives, the pool expects more pictures to be made.
    using Busy = std::shared_ptr<void>;
    Busy busy();
    void keepSparesOnlyWhileBusy();

    std::size_t heldBytes() const;   // in pictures and spares
    std::size_t spareBytes() const;  // spares alone

    static constexpr std::size_t kSmallest = std::size_t(1) << 20;
    static constexpr std::size_t kMostSpares = 2;

private:
    struct Block {
        void* data = nullptr;
        std::size_t size = 0;
    };
    struct Lease {
        std::shared_ptr<PixelPool> pool;
        Block block;
    };

    Block take(std::size_t bytes, bool& zeroed);
    void keep(Block block);
    void idle();
    // With the lock held:
    void dropSpares();
    void unmap(Block block);
    static void giveBack(void* lease);

    const std::size_t budget_;
    const std::size_t smallest_;
    mutable std::mutex mutex_;
    std::vector<Block> spare_;  // oldest first
    std::size_t held_ = 0;
    std::size_t spareHeld_ = 0;
    int busy_ = 0;
    bool onlyWhileBusy_ = false;
};

}  // namespace plix::qt
