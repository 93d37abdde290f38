// The budget changed away from the window's thread: Changed is raised there,
// through the scheduler, once for the changes made while one is on its way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/memory_budget.h"
#include "support/post_box.h"

namespace plix {
namespace {

TEST(MemoryBudget, ChangesOnAWorkerReachTheWindowsThreadOnceThroughTheScheduler) {
    test::PostBox window;
    MemoryBudget budget(1000, &window);
    std::vector<std::thread::id> raisedOn;
    std::vector<std::size_t> heldThen;
    budget.Changed.connect([&] {
        raisedOn.push_back(std::this_thread::get_id());
        heldThen.push_back(budget.held());
    });
    std::thread worker([&] {
        budget.add(MemoryBudget::kDecodes, 300);
        budget.add(MemoryBudget::kSpares, 200);
        budget.remove(MemoryBudget::kDecodes, 100);
        budget.add(MemoryBudget::kSpares, 0);  // no change: nothing to tell
    });
    worker.join();
    EXPECT_TRUE(raisedOn.empty()) << "never raised on the worker";
    EXPECT_EQ(budget.held(), 400u);
    EXPECT_EQ(budget.left(), 600u);
    window.runPosted();
    ASSERT_EQ(raisedOn.size(), 1u);
    EXPECT_EQ(raisedOn[0], std::this_thread::get_id());
    EXPECT_EQ(heldThen[0], 400u);
    window.runPosted();
    EXPECT_EQ(raisedOn.size(), 1u) << "one change posted, one Changed";

    // Once it has been raised, a later change on a worker is posted again.
    std::thread later([&] { budget.hold(MemoryBudget::kDecodes, 0); });
    later.join();
    window.runPosted();
    ASSERT_EQ(raisedOn.size(), 2u);
    EXPECT_EQ(heldThen[1], 200u);

    // A change on the window's thread raises it at once.
    budget.hold(MemoryBudget::kAnimation, 50);
    EXPECT_EQ(raisedOn.size(), 3u);
}

TEST(MemoryBudget, AChangeOnItsWayIsDroppedWhenTheBudgetHasGone) {
    test::PostBox window;
    int raised = 0;
    {
        auto budget = std::make_unique<MemoryBudget>(1000, &window);
        budget->Changed.connect([&] { ++raised; });
        std::thread worker([&] { budget->add(MemoryBudget::kDecodes, 10); });
        worker.join();
    }
    window.runPosted();
    EXPECT_EQ(raised, 0);
}


// The bound holds what is committed and the clipboard's and animation's
// shares; the read-ahead, the decodes' and the spares' shares are counted in
// it by the memory committed for them, never twice.
TEST(MemoryBudget, ACommitPastTheBoundIsRefusedUnlessMemoryOnItsWayBackWouldMakeRoom) {
    struct Case {
        const char* name;
        std::size_t committed, comingBack, clipboard, animation, readAhead, asked;
        bool fits;
    };
    const Case cases[] = {
        {"within the bound", 600, 0, 0, 0, 0, 400, true},
        {"one byte past it", 600, 0, 0, 0, 0, 401, false},
        {"the clipboard's copy counts", 500, 0, 100, 0, 0, 401, false},
        {"the animation's frames count", 500, 0, 0, 100, 0, 401, false},
        {"the read-ahead's share is no memory of its own", 600, 0, 0, 0, 300, 400, true},
        {"larger than the bound itself", 0, 0, 0, 0, 0, 1001, false},
        // Nothing comes back while the commit waits: it gives up at its time.
        {"memory on its way back would make room", 900, 300, 0, 0, 0, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBudget budget(500, nullptr, 1000);
        budget.charge(c.committed);
        budget.onItsWay(c.comingBack);
        budget.hold(MemoryBudget::kClipboard, c.clipboard);
        budget.hold(MemoryBudget::kAnimation, c.animation);
        budget.hold(MemoryBudget::kReadAhead, c.readAhead);
        const std::size_t before = budget.inBound();
        EXPECT_EQ(before, c.committed + c.clipboard + c.animation);
        EXPECT_EQ(budget.commit(c.asked), c.fits);
        EXPECT_EQ(budget.inBound(), before + (c.fits ? c.asked : 0));
        EXPECT_LE(budget.peak(), budget.bound());
    }
}

TEST(MemoryBudget, ACommitWaitsForMemoryOnItsWayBackAndGivesUpWhenStopped) {
    MemoryBudget budget(500, nullptr, 1000);
    budget.charge(900);
    budget.onItsWay(400);
    // Stopped: refused at once, whatever is on its way.
    EXPECT_FALSE(budget.commit(300, std::chrono::hours(1), [] { return true; }));
    // Nothing on its way would make room: refused without waiting.
    EXPECT_FALSE(budget.commit(600, std::chrono::hours(1)));

    std::atomic<bool> unmapped{false};
    std::thread reclaimer([&] {
        unmapped = true;
        budget.uncommit(400, true);  // back with the kernel
    });
    EXPECT_TRUE(budget.commit(300, std::chrono::hours(1)));
    reclaimer.join();
    EXPECT_TRUE(unmapped);
    EXPECT_EQ(budget.inBound(), 800u);
    EXPECT_EQ(budget.peak(), 900u) << "the bound was never passed while it waited";
}

TEST(MemoryBudget, ACommitmentHoldsItsBytesWhileItLives) {
    MemoryBudget budget(0, nullptr, 100);
    {
        MemoryBudget::Commitment held(budget, 70);
        ASSERT_TRUE(held);
        const MemoryBudget::Commitment refused(budget, 31);
        EXPECT_FALSE(refused);
        MemoryBudget::Commitment moved = std::move(held);
        EXPECT_EQ(budget.inBound(), 70u);
    }
    EXPECT_EQ(budget.inBound(), 0u);
    EXPECT_EQ(budget.peak(), 70u);
}

}  // namespace
}  // namespace plix
