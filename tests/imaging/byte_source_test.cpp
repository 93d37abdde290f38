// The buffered source a picture file is read through: whole blocks from the
// file, each once while it is kept, the blocks kept counted in the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/byte_source.h"

using namespace plix;
using namespace plix::imaging;

namespace {

constexpr std::int64_t kBlock = BufferedBytes::kBlockBytes;

// Bytes in memory that count the reads asked of them, and fail the reads
// from `failAt` on while `failing` says so.
class CountedBytes : public ByteSource {
public:
    explicit CountedBytes(std::int64_t size) : bytes_(std::size_t(size)) {
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = std::uint8_t(i * 7 + i / 4096);
    }
    std::int64_t size() const override { return std::int64_t(bytes_.size()); }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads[at];
        if (failing && at >= failAt) return -1;
        return MemoryBytes(bytes_.data(), bytes_.size()).readAt(at, to, n);
    }
    int readsInAll() const {
        std::lock_guard<std::mutex> lock(mutex_);
        int all = 0;
        for (const auto& [at, n] : reads) all += n;
        return all;
    }
    std::vector<std::uint8_t> bytes_;
    mutable std::map<std::int64_t, int> reads;
    bool failing = false;
    std::int64_t failAt = 0;

private:
    mutable std::mutex mutex_;
};

// Reads all of `source` forward in pieces of `piece` bytes; whether they are the file's bytes.
bool readsAll(const ByteSource& source, const CountedBytes& file, std::int64_t piece) {
    std::vector<unsigned char> got(static_cast<std::size_t>(piece));
    for (std::int64_t at = 0; at < file.size(); at += piece) {
        const std::int64_t n = source.readAt(at, got.data(), piece);
        if (n != std::min(piece, file.size() - at)) return false;
        if (!std::equal(got.begin(), got.begin() + n, file.bytes_.begin() + at)) return false;
    }
    return true;
}

// A file no larger than what may be kept whole is read once, however often
// and in whatever pieces it is read, and counted in the budget until only
// the window is kept; a larger one keeps the window alone, and is read
// again once read past it.
TEST(BufferedBytes, KeepsASmallFileWholeAndALargeOneInAWindow) {
    struct Case {
        const char* name;
        std::int64_t size;
        std::size_t whole;
        int readsTwice;            // the reads asked of the file over two passes
        std::size_t keptAfter;     // what is kept, and counted, after them
    };
    const std::size_t window = BufferedBytes::kWindowBlocks * std::size_t(kBlock);
    const std::vector<Case> cases = {
        {"small", 3 * kBlock + 100, 4 * std::size_t(kBlock), 4, 3 * std::size_t(kBlock) + 100},
        {"one block", 10, 4 * std::size_t(kBlock), 1, 10},
        {"large", 8 * kBlock, 4 * std::size_t(kBlock), 16, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBudget budget(std::size_t(1) << 30);
        auto file = std::make_shared<CountedBytes>(c.size);
        {
            BufferedBytes bytes(file, c.whole, &budget);
            EXPECT_TRUE(readsAll(bytes, *file, 3600));
            EXPECT_TRUE(readsAll(bytes, *file, 1 << 20));
            EXPECT_EQ(file->readsInAll(), c.readsTwice);
            for (const auto& [at, n] : file->reads) EXPECT_EQ(at % kBlock, 0) << at;
            EXPECT_EQ(bytes.keptBytes(), c.keptAfter);
            EXPECT_EQ(budget.heldBy(MemoryBudget::kDecodes), c.keptAfter);
            bytes.keepWindowOnly();
            EXPECT_LE(bytes.keptBytes(), window);
            EXPECT_EQ(budget.heldBy(MemoryBudget::kDecodes), 0u) << "what reads on counts in no budget";
            EXPECT_TRUE(readsAll(bytes, *file, 5000));
            EXPECT_EQ(budget.heldBy(MemoryBudget::kDecodes), 0u);
        }
        EXPECT_EQ(budget.heldBy(MemoryBudget::kDecodes), 0u);
    }
}

// Readers on several threads at once share the blocks: each is read once.
TEST(BufferedBytes, ReadersOnSeveralThreadsReadEachBlockOnce) {
    auto file = std::make_shared<CountedBytes>(6 * kBlock + 5);
    BufferedBytes bytes(file, std::size_t(8 * kBlock));
    std::atomic<int> right{0};
    std::vector<std::thread> readers;
    for (std::int64_t piece : {1000, 4096, 70000, 1 << 20})
        readers.emplace_back([&, piece] { right += readsAll(bytes, *file, piece); });
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(right, 4);
    EXPECT_EQ(file->readsInAll(), 7);
}

// A block whose read fails is not kept: the bytes before it come, a read
// that begins in it fails, and the next read of it asks the file again.
TEST(BufferedBytes, ABlockThatFailedIsReadAgain) {
    auto file = std::make_shared<CountedBytes>(3 * kBlock);
    file->failing = true;
    file->failAt = kBlock;
    BufferedBytes bytes(file, std::size_t(8 * kBlock));
    std::vector<unsigned char> to(std::size_t(3 * kBlock));
    EXPECT_EQ(bytes.readAt(kBlock - 10, to.data(), 100), 10);
    EXPECT_LT(bytes.readAt(kBlock, to.data(), 100), 0);
    file->failing = false;
    EXPECT_EQ(bytes.readAt(0, to.data(), 3 * kBlock), 3 * kBlock);
    EXPECT_TRUE(std::equal(to.begin(), to.end(), file->bytes_.begin()));
    EXPECT_EQ(file->reads[0], 1);
    EXPECT_EQ(file->reads[kBlock], 3);
}

// The whole of a file kept whole comes into memory with each block read once
// (those read before are not read again), and reads as the file does with
// the file's reads over; a file streamed through a window, or one whose read
// fails, gives none.
TEST(BufferedBytes, TheWholeFileComesIntoMemoryEachBlockReadOnce) {
    struct Case {
        const char* what;
        std::int64_t size;
        std::size_t wholeBytes;
        bool failing;
        bool whole;
    };
    const Case cases[] = {
        {"blocks and a bit", 2 * kBlock + 1000, std::size_t(8 * kBlock), false, true},
        {"blocks exactly", 3 * kBlock, std::size_t(8 * kBlock), false, true},
        {"streamed", 9 * kBlock, std::size_t(8 * kBlock), false, false},
        {"a read fails", 3 * kBlock, std::size_t(8 * kBlock), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = std::make_shared<CountedBytes>(c.size);
        MemoryBudget budget(std::size_t(64) << 20);
        BufferedBytes bytes(file, c.wholeBytes, &budget);
        std::vector<unsigned char> head(100);
        ASSERT_EQ(bytes.readAt(10, head.data(), 100), 100);  // the header, read before
        file->failing = c.failing;
        file->failAt = 2 * kBlock;
        const std::shared_ptr<const BlockBytes> kept = bytes.wholeInMemory();
        ASSERT_EQ(kept != nullptr, c.whole);
        if (!kept) continue;
        for (const auto& [at, n] : file->reads) EXPECT_EQ(n, 1) << "read twice at " << at;
        EXPECT_EQ(std::int64_t(file->reads.size()), (c.size + kBlock - 1) / kBlock);
        EXPECT_EQ(kept->size(), c.size);
        EXPECT_EQ(std::int64_t(kept->bytes()), c.size);
        const int reads = file->readsInAll();
        EXPECT_TRUE(readsAll(*kept, *file, 100'000));
        std::vector<unsigned char> past(10);
        EXPECT_EQ(kept->readAt(c.size, past.data(), 10), 0);
        EXPECT_EQ(file->readsInAll(), reads);
    }
}

}  // namespace
