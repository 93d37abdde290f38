/*
 * Reads bytes at given places from memory or an open file, and walks them forward through a
 * buffer. ByteReader keeps a window on its source: bufferPos_ is where it starts, at_ the next
 * byte to hand out, end_ where the valid bytes stop. When at_ reaches end_, refill moves the
 * window on; a stop or a read error sets failed_, which blocks further refills until it is
 * cleared.
 */
#include "byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plix::imaging {

std::int64_t MemoryBytes::readAt(std::int64_t at, unsigned char* to, std::int64_t n) const {
    if (at < 0 || n < 0) return -1;
    if (std::uint64_t(at) >= size_) return 0;
    const std::size_t step = std::min<std::size_t>(std::size_t(n), size_ - std::size_t(at));
    std::memcpy(to, data_ + at, step);
    return std::int64_t(step);
}

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t FileBytes::readAt(std::int64_t at, unsigned char* to, std::int64_t n) const {
    const std::size_t most = std::size_t(std::min<std::int64_t>(n, 1 << 20));
    for (;;) {
        const ssize_t got = ::pread(fd_, to, most, off_t(at));
        if (got >= 0 || errno != EINTR) return got;
    }
}

// The buffer holds at least one byte: a zero-length read would return 0 and pass for the end of
// the data.
ByteReader::ByteReader(const ByteSource& source, const DecodeStop& stop, std::size_t bufferBytes)
    : source_(source), stop_(&stop), buffer_(std::max<std::size_t>(bufferBytes, 1)) {}

bool ByteReader::refill() {
    // Called with the window used up, so the next one starts where it ended. Emptying it before
    // the checks keeps pos() right when they fail.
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

bool ByteReader::seek(std::int64_t pos) {
    if (pos < 0) return false;
    // Within the window, its end included, only at_ moves: with bufferPos_ and end_ both 65536,
    // seeking 70000 sets at_ to 4464.
    if (pos >= bufferPos_ && pos <= bufferPos_ + std::int64_t(end_)) {
        at_ = std::size_t(pos - bufferPos_);
        return true;
    }
    // Nothing is read until the next refill, which adds end_ to bufferPos_, so end_ must be 0
    // here.
    bufferPos_ = pos;
    at_ = end_ = 0;
    return true;
}

}  // namespace plix::imaging
