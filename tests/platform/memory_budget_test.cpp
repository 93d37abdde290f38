// The budget changed away from the window's thread: Changed is raised there,
// through the scheduler, once for the changes made while one is on its way.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plix
