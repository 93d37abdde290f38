/*
 * Reads at given positions that return how many bytes they got, a block cache shared between
 * threads, and a forward reader on top. BufferedBytes cuts a read into blocks; block() finds each
 * in kept_ or reads it from the file with the lock released. A block handed out is held by a
 * shared pointer, so trimming the list never frees bytes still being copied. After construction,
 * the list, its byte counts and the budget pointers change only under mutex_ or in the destructor.
 * ByteReader has no lock, so each one belongs to one thread at a time.
 */
#include "byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plix::imaging {

std::int64_t MemoryBytes::readAt(std::int64_t at, unsigned char* to, std::int64_t n) const {
    if (at < 0 || n < 0) return -1;
    // Returning here keeps the subtraction below from wrapping round. With 1000 bytes, a read of
    // 100 at 950 gives 50.
    if (std::uint64_t(at) >= size_) return 0;
    const std::size_t step = std::min<std::size_t>(std::size_t(n), size_ - std::size_t(at));
    std::memcpy(to, data_ + at, step);
    return std::int64_t(step);
}

BlockBytes::BlockBytes(std::vector<Block> blocks, std::int64_t blockBytes)
    : blocks_(std::move(blocks)), blockBytes_(std::max<std::int64_t>(blockBytes, 1)) {
    // Every block but the last is whole: the file ends where one falls short.
    for (const Block& b : blocks_) {
        // The short block itself still counts: blocks of 4 holding 4, 4 and 2 bytes make a size of
        // 10.
        size_ += std::int64_t(b->size());
        if (std::int64_t(b->size()) < blockBytes_) break;
    }
}

// Finds each block by division, so a read may span several: with blocks of 4 and a size of 10,
// five bytes from 3 are one from block 0 and four from block 1.
std::int64_t BlockBytes::readAt(std::int64_t at, unsigned char* to, std::int64_t n) const {
    if (at < 0 || n < 0) return -1;
    const std::int64_t end = std::min(size_, at + n);
    std::int64_t done = 0;
    while (at + done < end) {
        const std::int64_t pos = at + done;
        const Block& b = blocks_[std::size_t(pos / blockBytes_)];
        const std::int64_t in = pos % blockBytes_;
        const std::int64_t step = std::min(end - pos, std::int64_t(b->size()) - in);
        if (step <= 0) break;
        std::memcpy(to + done, b->data() + in, std::size_t(step));
        done += step;
    }
    return done;
}

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

// pread leaves the descriptor's own offset alone, so threads can share it. One call asks for at
// most 1 MiB, so a short count does not mean the end of the file; callers loop.
std::int64_t FileBytes::readAt(std::int64_t at, unsigned char* to, std::int64_t n) const {
    const std::size_t most = std::size_t(std::min<std::int64_t>(n, 1 << 20));
    for (;;) {
        const ssize_t got = ::pread(fd_, to, most, off_t(at));
        if (got >= 0 || errno != EINTR) return got;
    }
}

// file_ is declared before whole_ and so is already set when its size is asked; the parameter has
// been moved from by then.
BufferedBytes::BufferedBytes(std::shared_ptr<const ByteSource> file, std::size_t wholeBytes, MemoryBudget* budget)
    : file_(std::move(file)), budget_(budget), bound_(budget), whole_(file_->size() <= std::int64_t(wholeBytes)) {}

// After keepWindowOnly() both pointers are null, so a budget that has gone by now is not touched.
BufferedBytes::~BufferedBytes() {
    if (budget_ && keptBytes_) budget_->remove(MemoryBudget::kDecodes, keptBytes_);
    if (bound_ && boundBytes_) bound_->uncommit(boundBytes_);
}

std::size_t BufferedBytes::keptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
}

std::shared_ptr<const BlockBytes> BufferedBytes::wholeInMemory() const {
    {
        // Held for this check only: block() takes the same mutex, which cannot be locked twice by
        // one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!whole_) return nullptr;
    }
    // Rounded up: 600 KiB makes 3 blocks, the last of 88 KiB.
    const std::int64_t count = (size() + kBlockBytes - 1) / kBlockBytes;
    std::vector<BlockBytes::Block> blocks;
    blocks.reserve(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i) {
        Block b = block(i);
        if (!b) return nullptr;
        const bool last = std::int64_t(b->size()) < kBlockBytes;
        blocks.push_back(std::move(b));
        if (last) break;  // the file is shorter than it was
    }
    return std::make_shared<const BlockBytes>(std::move(blocks), kBlockBytes);
}

// The order matters: trim() does nothing while whole_ is set, and it needs the budget pointers to
// give back what it frees. Only then is the remainder returned and the pointers cleared.
// keptBytes_ stays, as the window is still counted there.
void BufferedBytes::keepWindowOnly() const {
    std::lock_guard<std::mutex> lock(mutex_);
    whole_ = false;
    trim();
    if (budget_ && keptBytes_) budget_->remove(MemoryBudget::kDecodes, keptBytes_);
    budget_ = nullptr;
    if (bound_ && boundBytes_) bound_->uncommit(boundBytes_);
    bound_ = nullptr;
    boundBytes_ = 0;
}

void BufferedBytes::trim() const {
    if (whole_) return;
    std::size_t freed = 0, count = 0;
    for (auto it = kept_.begin(); it != kept_.end();) {
        // A block being read has no bytes yet; it is neither counted nor erased, since its reader
        // will look for the entry again. The list runs from the latest used, so those past the
        // fourth are the oldest.
        if (!it->bytes || ++count <= kWindowBlocks) {
            ++it;
            continue;
        }
        freed += it->bytes->size();
        it = kept_.erase(it);
    }
    keptBytes_ -= freed;
    if (budget_ && freed) budget_->remove(MemoryBudget::kDecodes, freed);
    if (bound_ && freed) {
        bound_->uncommit(freed);
        boundBytes_ -= freed;
    }
}

BufferedBytes::Block BufferedBytes::block(std::int64_t index) const {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto it = std::find_if(kept_.begin(), kept_.end(), [index](const Kept& k) { return k.index == index; });
        if (it == kept_.end()) break;
        if (it->bytes) {
            kept_.splice(kept_.begin(), kept_, it);
            return it->bytes;
        }
        // The wait releases the lock, so the search starts again: the entry may have been filled,
        // or erased after a failed read.
        read_.wait(lock);  // another reader is reading it
    }
    // The empty entry tells other readers to wait instead of reading the same block twice.
    kept_.push_front({index, nullptr});
    lock.unlock();
    const std::int64_t from = index * kBlockBytes;
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::size_t(std::min(kBlockBytes, size() - from)));
    std::int64_t got = 0;
    while (got < std::int64_t(bytes->size())) {
        const std::int64_t n = file_->readAt(from + got, bytes->data() + got, std::int64_t(bytes->size()) - got);
        if (n <= 0) {
            if (n < 0 && got == 0) got = -1;
            break;
        }
        got += n;
    }
    if (got >= 0) bytes->resize(std::size_t(got));
    lock.lock();
    // Others may have reordered the list meanwhile, but trim() spares empty entries, so this one
    // is still there.
    const auto it = std::find_if(kept_.begin(), kept_.end(), [index](const Kept& k) { return k.index == index && !k.bytes; });
    Block out = got < 0 ? nullptr : Block(std::move(bytes));
    if (!out) {
        kept_.erase(it);  // a failed read is tried again by the next reader
    } else {
        it->bytes = out;
        keptBytes_ += out->size();
        if (budget_ && !out->empty()) budget_->add(MemoryBudget::kDecodes, out->size());
        if (bound_ && !out->empty()) {
            bound_->charge(out->size());
            boundBytes_ += out->size();
        }
        // Even if this drops the new block, `out` keeps it alive for the caller.
        trim();
    }
    // Waiters for different blocks share one condition, so all are woken and each checks its own.
    read_.notify_all();
    return out;
}

std::int64_t BufferedBytes::readAt(std::int64_t at, unsigned char* to, std::int64_t n) const {
    if (at < 0 || n < 0) return -1;
    const std::int64_t end = std::min(size(), at + n);
    std::int64_t done = 0;
    while (at + done < end) {
        const std::int64_t pos = at + done;
        const Block b = block(pos / kBlockBytes);
        // Bytes already copied are reported first; the error shows only when there are none.
        if (!b) return done > 0 ? done : -1;
        const std::int64_t in = pos % kBlockBytes;
        if (in >= std::int64_t(b->size())) break;  // the file is shorter than it was
        const std::int64_t step = std::min(end - pos, std::int64_t(b->size()) - in);
        std::memcpy(to + done, b->data() + in, std::size_t(step));
        done += step;
    }
    return done;
}

// At least one byte of buffer, as an empty one would read nothing and look like the end of the
// data.
ByteReader::ByteReader(const ByteSource& source, const DecodeStop& stop, std::size_t bufferBytes)
    : source_(source), stop_(&stop), buffer_(std::max<std::size_t>(bufferBytes, 1)) {}

// Called only once the buffer is used up, so moving bufferPos_ past it leaves pos() unchanged,
// also when the read then fails. A stop is remembered as a failure until clearFailure().
bool ByteReader::refill() {
    bufferPos_ += std::int64_t(end_);
    at_ = end_ = 0;
    if (failed_) return false;
    if (stop_->stops()) {
        failed_ = true;
        return false;
    }
    const std::int64_t got = source_.readAt(bufferPos_, buffer_.data(), std::int64_t(buffer_.size()));
    if (got < 0) failed_ = true;
    if (got <= 0) return false;
    end_ = std::size_t(got);
    return true;
}

int ByteReader::refillAndNext() { return refill() ? buffer_[at_++] : -1; }

std::size_t ByteReader::readSome(unsigned char* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (at_ == end_ && !refill()) break;
        const std::size_t step = std::min(n - done, end_ - at_);
        std::memcpy(to + done, buffer_.data() + at_, step);
        at_ += step;
        done += step;
    }
    return done;
}

bool ByteReader::skip(std::int64_t n) {
    if (n <= 0) return n == 0;
    if (std::uint64_t(n) <= end_ - at_) {
        at_ += std::size_t(n);
        return true;
    }
    // Beyond the buffer: no need to read what lies between.
    const std::int64_t to = pos() + n;
    // Too long a step ends at the source's size and gives false; landing exactly on it gives true.
    if (to > source_.size()) {
        seek(source_.size());
        return false;
    }
    return seek(to);
}

bool ByteReader::toNextFF() {
    for (;;) {
        if (at_ == end_ && !refill()) return false;
        const void* ff = std::memchr(buffer_.data() + at_, 0xFF, end_ - at_);
        if (ff) {
            at_ = std::size_t(static_cast<const unsigned char*>(ff) - buffer_.data()) + 1;
            return true;
        }
        at_ = end_;
    }
}

// Inside the buffer, its end included, only at_ moves. Elsewhere the buffer is dropped and the
// next read fills it. The source's size is not checked here, so a place past the end shows up at
// that read.
bool ByteReader::seek(std::int64_t pos) {
    if (pos < 0) return false;
    if (pos >= bufferPos_ && pos <= bufferPos_ + std::int64_t(end_)) {
        at_ = std::size_t(pos - bufferPos_);
        return true;
    }
    bufferPos_ = pos;
    at_ = end_ = 0;
    return true;
}

}  // namespace plix::imaging
