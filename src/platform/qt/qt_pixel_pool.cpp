/*
 * Makes QImages over memory mapped here and gets that memory back through Qt's clean-up call when
 * the last copy of an image goes. make ties a block, either a fitting spare or a fresh mapping, to
 * its image with a lease; giveBack ends the lease, and keep decides whether the block becomes a
 * spare or is unmapped. One mutex guards the spares, the byte counts and the busy count. The pool
 * must be owned by a shared_ptr, since leases and Busy tokens keep it alive.
 */
#include "qt_pixel_pool.h"

#include <sys/mman.h>

#include <cstring>

namespace plix::qt {

namespace {

int depthOf(QImage::Format format) {
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8: return 8;
    case QImage::Format_RGB16:
    case QImage::Format_Grayscale16: return 16;
    default: return 32;
    }
}

}  // namespace

PixelPool::~PixelPool() {
    // Leases hold the pool, so every block left is a spare.
    for (const Block& b : spare_) ::munmap(b.data, b.size);
}

QImage PixelPool::make(QSize size, QImage::Format format, bool zeroed) {
    // Rows are padded to whole 32-bit words: 100 one-bit pixels take (100 + 31) / 32 * 4 = 16
    // bytes.
    const qsizetype bpl = (qsizetype(size.width()) * depthOf(format) + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bpl) * std::size_t(size.height());
    if (bytes < smallest_) {
        QImage image(size, format);
        if (!image.isNull() && zeroed) image.fill(0);
        return image;
    }
    bool fresh = false;
    Block block = take(bytes, fresh);
    if (!block.data) return {};
    // A spare still holds an earlier picture's pixels.
    if (zeroed && !fresh) std::memset(block.data, 0, bytes);
    auto* lease = new Lease{shared_from_this(), block};
    QImage image(static_cast<uchar*>(block.data), size.width(), size.height(), bpl, format, &PixelPool::giveBack, lease);
    if (image.isNull()) {
        // Qt calls no clean-up for an image it did not make.
        giveBack(lease);
        return {};
    }
    return image;
}

PixelPool::Busy PixelPool::busy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++busy_;
    }
    // The pointer is only a token: its deleter frees nothing and calls idle once the last copy
    // goes.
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

PixelPool::Block PixelPool::take(std::size_t bytes, bool& zeroed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The smallest spare that fits without wasting more than half again.
        auto best = spare_.end();
        // A request for 4 MiB accepts spares of 4 to 6 MiB.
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
    // Counted for fresh mappings only; a reused spare is in held_ already.
    held_ += rounded;
    return {data, rounded};
}

void PixelPool::giveBack(void* info) {
    auto* lease = static_cast<Lease*>(info);
    // Keep comes before delete: the lease may be the pool's last owner, and deleting it then runs
    // the destructor, which unmaps the spares.
    lease->pool->keep(lease->block);
    delete lease;
}

void PixelPool::keep(Block block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block.size > budget_ || (onlyWhileBusy_ && busy_ == 0)) {
        unmap(block);
        return;
    }
    spare_.push_back(block);
    spareHeld_ += block.size;
    // With a budget of 100 MB and spares of 60 and 30, a returned 40 makes 130, so the 60 goes and
    // 70 stays.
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

}  // namespace plix::qt
