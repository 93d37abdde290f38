// The pixel pool's blocks go back to the kernel on the reclaimer's thread,
// never on the thread that let go of them, with no lock of the pool held.
#include <gtest/gtest.h>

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

TEST(PixelPool, BlocksLetGoAreUnmappedOnTheReclaimerWithNoLockHeld) {
    struct Case {
        const char* name;
        std::size_t budget;
        std::function<void(std::shared_ptr<PixelPool>&, std::vector<PixelMemory>&)> letGo;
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
        c.letGo(pool, blocks);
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

}  // namespace
