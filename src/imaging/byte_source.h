#pragma once
// Where a decoder's bytes come from: a file open for decoding or bytes in
// memory, read at any place, and the buffered reader every walk over a
// file's blocks reads them through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "decode_stop.h"
#include "platform/memory_budget.h"

namespace plix::imaging {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Reads up to n bytes from `at` into `to`: how many were read, 0 at the
    // end, negative on an error. Safe from several threads at once.
    virtual std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const = 0;
};

// Bytes in memory: a view of someone else's, or bytes of its own.
class MemoryBytes : public ByteSource {
public:
    MemoryBytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    explicit MemoryBytes(std::vector<unsigned char> own)
        : own_(std::move(own)), data_(own_.data()), size_(own_.size()) {}
    MemoryBytes(const MemoryBytes&) = delete;
    MemoryBytes& operator=(const MemoryBytes&) = delete;
    std::int64_t size() const override { return std::int64_t(size_); }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override;

private:
    std::vector<unsigned char> own_;
    const unsigned char* data_;
    std::size_t size_;
};

// An open file, closed when the last reader lets it go. Its size is the one
// it had when it was opened.
class FileBytes : public ByteSource {
public:
    FileBytes(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    std::int64_t size() const override { return size_; }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override;

private:
    int fd_;
    std::int64_t size_;
};

// The first bytes of another source, which outlives it.
class HeadBytes : public ByteSource {
public:
    HeadBytes(const ByteSource& whole, std::int64_t most) : whole_(whole), size_(std::min(most, whole.size())) {}
    std::int64_t size() const override { return size_; }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override {
        if (at < 0 || n < 0) return -1;
        return at >= size_ ? 0 : whole_.readAt(at, to, std::min(n, size_ - at));
    }

private:
    const ByteSource& whole_;
    std::int64_t size_;
};

// Blocks read before, in memory, one after another from the file's start:
// the file as they hold it, with no file open.
class BlockBytes : public ByteSource {
public:
    using Block = std::shared_ptr<const std::vector<unsigned char>>;
    BlockBytes(std::vector<Block> blocks, std::int64_t blockBytes);
    std::int64_t size() const override { return size_; }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override;
    std::size_t bytes() const { return std::size_t(size_); }

private:
    std::vector<Block> blocks_;
    std::int64_t blockBytes_;
    std::int64_t size_ = 0;
};

// A file read in big pieces: blocks of kBlockBytes, each read whole at its
// place in the file, and once while the source keeps it; several readers on
// several threads share them (one waits for a block another is reading). A
// file of up to `wholeBytes` is kept whole as it is read; a larger one keeps
// the kWindowBlocks used last. The blocks kept count in `budget`'s decodes,
// and against its bound, until keepWindowOnly().
class BufferedBytes : public ByteSource {
public:
    static constexpr std::int64_t kBlockBytes = 256 * 1024;
    static constexpr std::size_t kWindowBlocks = 4;

    BufferedBytes(std::shared_ptr<const ByteSource> file, std::size_t wholeBytes, MemoryBudget* budget = nullptr);
    ~BufferedBytes() override;
    BufferedBytes(const BufferedBytes&) = delete;
    BufferedBytes& operator=(const BufferedBytes&) = delete;
    std::int64_t size() const override { return file_->size(); }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override;
    // From now on only the window is kept, and counts in no budget: the
    // decodes of the open are over, and whatever reads on (an animation's
    // frames, which may outlive the budget) streams.
    void keepWindowOnly() const;
    // What it keeps now, in bytes.
    std::size_t keptBytes() const;
    // The whole file in memory, each block read once (those not read yet are
    // read now): bytes that hold no file open and count in no budget. Null
    // when the file is larger than what is kept whole, or a read fails.
    std::shared_ptr<const BlockBytes> wholeInMemory() const;

private:
    using Block = std::shared_ptr<const std::vector<unsigned char>>;
    // The block at index, read when it is not kept; null when the read failed.
    Block block(std::int64_t index) const;
    // With the lock held: the blocks past what may be kept go.
    void trim() const;

    const std::shared_ptr<const ByteSource> file_;
    mutable MemoryBudget* budget_;
    mutable MemoryBudget* bound_;        // what the kept blocks are committed against
    mutable std::size_t boundBytes_ = 0;  // committed
    mutable std::mutex mutex_;
    mutable std::condition_variable read_;  // a block another reader was reading has come
    mutable bool whole_;
    struct Kept {
        std::int64_t index;
        Block bytes;  // null while it is being read
    };
    mutable std::list<Kept> kept_;  // the one used last first
    mutable std::size_t keptBytes_ = 0;
};

// Reads a source forward from where it stands, through a buffer of its own.
// Once `stop` says so, every read fails, as a read error does.
class ByteReader {
public:
    explicit ByteReader(const ByteSource& source, const DecodeStop& stop = DecodeStop::never(),
                        std::size_t bufferBytes = 64 * 1024);
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // The next byte, or -1 at the end of the data or once a read failed.
    int next() { return at_ < end_ ? buffer_[at_++] : refillAndNext(); }
    // All n bytes into `to`, or false.
    bool read(unsigned char* to, std::size_t n) { return readSome(to, n) == n; }
    // Up to n bytes into `to`: fewer only where the data ends or a read fails.
    std::size_t readSome(unsigned char* to, std::size_t n);
    // Steps over n bytes; false when the data ends before them.
    bool skip(std::int64_t n);
    // Steps to just after the next 0xFF; false at the end of the data.
    bool toNextFF();
    bool seek(std::int64_t pos);
    std::int64_t pos() const { return bufferPos_ + std::int64_t(at_); }
    std::int64_t size() const { return source_.size(); }
    // A read failed or was stopped: not merely the end of the data.
    bool failed() const { return failed_; }
    // Reads are stopped by `stop` from now on; it outlives them.
    void setStop(const DecodeStop& stop) { stop_ = &stop; }
    // Reads are tried again after one failed.
    void clearFailure() { failed_ = false; }

private:
    bool refill();
    int refillAndNext();

    const ByteSource& source_;
    const DecodeStop* stop_;
    std::vector<unsigned char> buffer_;
    std::int64_t bufferPos_ = 0;  // where in the source buffer_[0] came from
    std::size_t at_ = 0, end_ = 0;
    bool failed_ = false;
};

}  // namespace plix::imaging
