// The pixel pool's blocks go back to the kernel on the reclaimer's thread,
// never on the thread that released them, with no lock of the pool held.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/pixel_pool.h"

using plix::MemoryBudget;
using plix::imaging::PixelMemory;
using plix::imaging::PixelPool;
using plix::imaging::PixelReclaimer;

namespace {

constexpr std::size_t kBlock = std::size_t(4) << 20;

// Where each block was unmapped, and what the pool answered from there.
struct Unmaps {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::weak_ptr<PixelPool> pool;  // asked about from the reclaimer's thread
};

TEST(PixelPool, BlocksReleasedAreUnmappedOnTheReclaimerWithNoLockHeld) {
    struct Case {
        const char* name;
        std::size_t budget;
        std::function<void(std::shared_ptr<PixelPool>&, std::vector<PixelMemory>&)> release;
        std::size_t unmapped;  // blocks
    };
    const std::vector<Case> cases = {
        {"over the budget", kBlock - 1, [](auto&, auto& blocks) { blocks.clear(); }, 2},
        {"the spares when the pool is idle",
         4 * kBlock,
         [](auto& pool, auto& blocks) {
             pool->keepSparesOnlyWhileBusy();
             PixelPool::Busy busy = pool->busy();
             blocks.clear();  // kept as spares while busy
             busy.reset();
         },
         2},
        {"the spares of a pool that goes",
         4 * kBlock,
         [](auto& pool, auto& blocks) {
             blocks.clear();
             pool.reset();
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unmaps = std::make_shared<Unmaps>();
        auto reclaimer = std::make_shared<PixelReclaimer>([unmaps](std::size_t) {
            std::lock_guard<std::mutex> lock(unmaps->mutex);
            unmaps->threads.push_back(std::this_thread::get_id());
            // Would wait here for ever if the pool's lock were held while unmapping.
            if (const std::shared_ptr<PixelPool> pool = unmaps->pool.lock()) pool->spareBytes();
        });
        MemoryBudget budget(c.budget);
        auto pool = std::make_shared<PixelPool>(budget, reclaimer);
        unmaps->pool = pool;
        std::vector<PixelMemory> blocks{pool->take(kBlock), pool->take(kBlock)};
        ASSERT_TRUE(blocks[0] && blocks[1]);
        EXPECT_EQ(budget.held(), 0u) << "pictures are counted by whoever holds them";
        c.release(pool, blocks);
        ASSERT_TRUE(reclaimer->settle(std::chrono::seconds(20)));
        std::lock_guard<std::mutex> lock(unmaps->mutex);
        ASSERT_EQ(unmaps->threads.size(), c.unmapped);
        for (const std::thread::id& t : unmaps->threads) EXPECT_NE(t, std::this_thread::get_id());
        EXPECT_EQ(budget.held(), 0u) << "the budget counts a block until it is unmapped";
        if (pool) {
            EXPECT_EQ(pool->heldBytes(), 0u);
        }
    }
}

// Blocks shared with another process (the X server maps them): what is
// written in a block shows in another mapping of its file; the name the
// other process knows a block by is told forgotten as the block comes back to
// the pool, so that no spare stays open to it; once unmapped, the file holds
// no pages for the other mapping to free.
TEST(PixelPool, SharedBlocksLieInMemoryFilesEmptiedOnceUnmappedAndAreForgottenAsTheyComeBack) {
    std::mutex mutex;
    std::vector<std::uint32_t> forgotten;
    std::vector<std::thread::id> threads;
    auto reclaimer = std::make_shared<PixelReclaimer>();
    MemoryBudget budget(4 * kBlock);
    auto pool = std::make_shared<PixelPool>(budget, reclaimer);
    pool->shareBlocks([&](std::uint32_t name) {
        std::lock_guard<std::mutex> lock(mutex);
        forgotten.push_back(name);
        threads.push_back(std::this_thread::get_id());
    });
    PixelMemory named = pool->take(kBlock);
    PixelMemory unnamed = pool->take(kBlock);
    ASSERT_TRUE(named && unnamed);
    ASSERT_GE(named->file(), 0);
    const int other = ::dup(named->file());
    ASSERT_GE(other, 0);
    void* seen = ::mmap(nullptr, kBlock, PROT_READ, MAP_SHARED, other, 0);
    ASSERT_NE(seen, MAP_FAILED);
    static_cast<unsigned char*>(named->data())[kBlock - 5] = 0xAB;
    EXPECT_EQ(static_cast<const unsigned char*>(seen)[kBlock - 5], 0xAB);

    named->setSharedName(7);
    void* const data = named->data();
    named.reset();  // kept as a spare, known to no other process
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(forgotten, std::vector<std::uint32_t>{7});
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads[0], std::this_thread::get_id()) << "on the thread that let it go";
    }
    PixelMemory again = pool->take(kBlock, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), data);
    EXPECT_EQ(again->sharedName(), 0u) << "made known again when it is shown again";
    again->setSharedName(8);
    EXPECT_EQ(again->takeSharedName(), 8u);  // forgotten by whoever took it

    again.reset();
    unnamed.reset();
    pool.reset();  // its spares go
    ASSERT_TRUE(reclaimer->settle(std::chrono::seconds(20)));
    struct stat st {};
    ASSERT_EQ(::fstat(other, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "emptied before it was unmapped";
    EXPECT_EQ(st.st_blocks, 0);
    ::munmap(seen, kBlock);
    ::close(other);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(forgotten, std::vector<std::uint32_t>{7}) << "each name forgotten once";
}

// Every page of the block is in memory already: no fault left for its first write.
bool resident(const PixelMemory& block) {
    const std::size_t pages = (block->size() + 4095) / 4096;
    std::vector<unsigned char> in(pages);
    if (::mincore(block->data(), block->size(), in.data()) != 0) return false;
    for (unsigned char p : in)
        if (!(p & 1)) return false;
    return true;
}

// The block kept ready for the part shown first is made on the reclaimer's
// thread with its pages in memory, counted in the budget's spares while it
// waits, taken by the next part big enough for it (another made after it),
// and is the first to go when the budget needs its room.
TEST(PixelPool, TheBlockKeptReadyIsInMemoryCountedAndGivenBackFirst) {
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share ? "memory files" : "plain memory");
        auto reclaimer = std::make_shared<PixelReclaimer>();
        MemoryBudget budget(3 * kBlock);
        auto pool = std::make_shared<PixelPool>(budget, reclaimer);
        if (share) pool->shareBlocks(nullptr);
        pool->keepSparesOnlyWhileBusy();  // kept while idle all the same
        pool->keepOneReady(kBlock);
        ASSERT_TRUE(pool->settle());
        ASSERT_EQ(pool->readyBytes(), kBlock);
        EXPECT_EQ(budget.held(), kBlock) << "counted while it waits";
        EXPECT_EQ(pool->spareBytes(), 0u);

        PixelMemory whole = pool->take(kBlock, false);  // not a part: a block of its own
        ASSERT_TRUE(whole);
        EXPECT_EQ(pool->readyBytes(), kBlock);
        PixelMemory part = pool->take(kBlock - 4096, false, true);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->size(), kBlock);
        EXPECT_TRUE(resident(part)) << "its pages were there before it was taken";
        if (share) {
            EXPECT_GE(part->file(), 0);
        }
        ASSERT_TRUE(pool->settle());
        EXPECT_EQ(pool->readyBytes(), kBlock) << "the next one made once it is taken";
        EXPECT_EQ(budget.held(), kBlock) << "the new one alone: a part taken is its holder's to count";

        // Counted elsewhere: a fresh block does not fit beside the one ready.
        const std::size_t pictures = 2 * kBlock + 4096;
        budget.add("pictures", pictures);
        PixelMemory more = pool->take(kBlock, false);
        ASSERT_TRUE(more);
        ASSERT_TRUE(pool->settle());
        EXPECT_EQ(pool->readyBytes(), 0u) << "given back for the fresh block";
        EXPECT_EQ(budget.held(), pictures);
        PixelMemory another = pool->take(kBlock, false, true);
        ASSERT_TRUE(another);
        ASSERT_TRUE(pool->settle());
        EXPECT_EQ(pool->readyBytes(), 0u) << "none made without room in the budget";
        EXPECT_EQ(budget.held(), pictures);
        budget.remove("pictures", pictures);

        whole.reset();
        part.reset();
        more.reset();
        another.reset();
        pool.reset();
        ASSERT_TRUE(reclaimer->settle(std::chrono::seconds(20)));
        EXPECT_EQ(budget.held(), 0u);
    }
}

}  // namespace

namespace {

// Every block the pool maps is committed against the budget's bound from
// before it is mapped until it is unmapped: the block of a picture on show,
// the spares and the blocks on their way back alike.
TEST(PixelPool, BlocksCountAgainstTheBoundFromTheirMappingUntilTheyAreUnmapped) {
    auto reclaimer = std::make_shared<PixelReclaimer>();
    MemoryBudget budget(4 * kBlock, nullptr, 3 * kBlock);
    auto pool = std::make_shared<PixelPool>(budget, reclaimer);
    PixelMemory shown = pool->take(kBlock);
    PixelMemory decoded = pool->take(2 * kBlock);
    ASSERT_TRUE(shown && decoded);
    EXPECT_EQ(budget.inBound(), 3 * kBlock);
    // Nothing on its way back: a third block would pass the bound.
    EXPECT_EQ(pool->take(kBlock), nullptr);

    // A picture let go is a spare: still held, still counted.
    decoded.reset();
    EXPECT_EQ(budget.inBound(), 3 * kBlock);
    EXPECT_EQ(pool->spareBytes(), 2 * kBlock);
    // Asked for elsewhere than in a decode (as on the window's thread), a
    // block that does not fit is refused without waiting.
    EXPECT_EQ(pool->take(kBlock + kBlock / 4), nullptr);
    // A decode's fresh block that does not fit beside the spare sends it
    // back, and waits for its memory to be with the kernel.
    ASSERT_TRUE(pool->settle());
    PixelMemory spareAgain = pool->take(2 * kBlock, false);  // the spare, taken and let go again
    ASSERT_TRUE(spareAgain);
    spareAgain.reset();
    ASSERT_EQ(pool->spareBytes(), 2 * kBlock);
    const plix::imaging::DecodeStop stop;
    PixelMemory next;
    {
        plix::imaging::PixelTally tally(pool);
        const plix::imaging::PixelTally::Counting counting(tally, &stop);
        next = pool->take(kBlock + kBlock / 4);  // the spare would waste too much
    }
    ASSERT_TRUE(next);
    ASSERT_TRUE(pool->settle());
    EXPECT_EQ(pool->spareBytes(), 0u);
    EXPECT_EQ(budget.inBound(), 2 * kBlock + kBlock / 4) << "the spare is back with the kernel, not reused";
    EXPECT_LE(budget.peak(), budget.bound());
    shown.reset();
    next.reset();
    pool.reset();
    ASSERT_TRUE(reclaimer->settle(std::chrono::seconds(20)));
    EXPECT_EQ(budget.inBound(), 0u) << "all back with the kernel";
    EXPECT_LE(budget.peak(), budget.bound());
}

}  // namespace

// A pool keeping spares for the decodes under way keeps none that a block
// still out could have been: stepping through pictures of one size, the one
// left comes back while the next is decoded into a block of its own, and
// kept beside it would hold two pictures' memory until the pool is idle,
// however slowly the pictures come. One back with none of its size out is
// kept for the next.
TEST(PixelPool, ASpareIsNotKeptBesideTheBlockOfTheNextPictureOfItsSize) {
    struct Case {
        const char* name;
        std::vector<std::size_t> out;  // taken before the block and kept while it comes back
        bool kept;
    };
    const std::vector<Case> cases = {
        {"nothing else out", {}, true},
        {"the next picture of its size out", {kBlock}, false},
        {"one a little smaller out", {kBlock - kBlock / 4}, false},
        {"only a part of a screenful out", {kBlock / 4}, true},
        {"one twice its size out", {2 * kBlock}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBudget budget(16 * kBlock);  // outlives the reclaimer, which counts in it to its end
        auto reclaimer = std::make_shared<PixelReclaimer>();
        auto pool = std::make_shared<PixelPool>(budget, reclaimer);
        pool->keepSparesOnlyWhileBusy();
        PixelPool::Busy busy = pool->busy();
        PixelMemory left = pool->take(kBlock, false);
        ASSERT_TRUE(left);
        std::vector<PixelMemory> out;
        for (const std::size_t bytes : c.out) out.push_back(pool->take(bytes, false));
        left.reset();
        EXPECT_EQ(pool->spareBytes(), c.kept ? kBlock : 0u);
        ASSERT_TRUE(pool->settle());
        std::size_t outBytes = 0;
        for (const PixelMemory& m : out) outBytes += m->size();
        EXPECT_EQ(pool->heldBytes(), outBytes + (c.kept ? kBlock : 0u)) << "one not kept is unmapped at once";
        if (c.kept) {
            PixelMemory next = pool->take(kBlock, false);
            ASSERT_TRUE(next);
            EXPECT_EQ(pool->spareBytes(), 0u) << "the spare serves the next of its size";
        }
    }
}
