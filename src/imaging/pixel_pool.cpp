#include "pixel_pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace plix::imaging {

PixelBlock::~PixelBlock() {
    if (pool_) pool_->keep({data_, size_});
    else std::free(data_);
}

PixelPool::~PixelPool() {
    // Blocks hold the pool, so every block left is a spare.
    for (const Block& b : spare_) ::munmap(b.data, b.size);
}

PixelMemory PixelPool::take(std::size_t bytes, bool zeroed) {
    if (bytes < smallest_) {
        void* data = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
        if (!data) return nullptr;
        return PixelMemory(new PixelBlock(nullptr, data, bytes));
    }
    bool fresh = false;
    const Block block = mapped(bytes, fresh);
    if (!block.data) return nullptr;
    if (zeroed && !fresh) std::memset(block.data, 0, bytes);
    return PixelMemory(new PixelBlock(shared_from_this(), block.data, block.size));
}

PixelPool::Busy PixelPool::busy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++busy_;
    }
    return Busy(static_cast<void*>(this), [self = shared_from_this()](void*) { self->idle(); });
}

void PixelPool::keepSparesOnlyWhileBusy() {
    std::lock_guard<std::mutex> lock(mutex_);
    onlyWhileBusy_ = true;
    if (busy_ == 0) dropSpares();
}

std::size_t PixelPool::heldBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::size_t PixelPool::spareBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return spareHeld_;
}

PixelPool::Block PixelPool::mapped(std::size_t bytes, bool& zeroed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The smallest spare that fits without wasting more than half again.
        auto best = spare_.end();
        for (auto it = spare_.begin(); it != spare_.end(); ++it)
            if (it->size >= bytes && it->size - bytes <= bytes / 2 && (best == spare_.end() || it->size < best->size))
                best = it;
        if (best != spare_.end()) {
            Block b = *best;
            spare_.erase(best);
            spareHeld_ -= b.size;
            zeroed = false;
            return b;
        }
    }
    const std::size_t rounded = (bytes + 4095) / 4096 * 4096;
    void* data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return {};
    zeroed = true;
    std::lock_guard<std::mutex> lock(mutex_);
    held_ += rounded;
    return {data, rounded};
}

void PixelPool::keep(Block block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block.size > budget_ || (onlyWhileBusy_ && busy_ == 0)) {
        unmap(block);
        return;
    }
    spare_.push_back(block);
    spareHeld_ += block.size;
    while (spareHeld_ > budget_ || spare_.size() > kMostSpares) {  // the oldest go
        spareHeld_ -= spare_.front().size;
        unmap(spare_.front());
        spare_.erase(spare_.begin());
    }
}

void PixelPool::idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0 && onlyWhileBusy_) dropSpares();
}

void PixelPool::dropSpares() {
    for (const Block& b : spare_) unmap(b);
    spare_.clear();
    spareHeld_ = 0;
}

void PixelPool::unmap(Block block) {
    ::munmap(block.data, block.size);
    held_ -= block.size;
}

}  // namespace plix::imaging
