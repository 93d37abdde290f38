// The real services wired together: what is handed in (the scheduler, the
// settings store, the budget's size) is what every service uses.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "qt/real_services.h"
#include "support/fakes.h"
#include "support/post_box.h"

namespace plix {
namespace {

TEST(RealServices, TheSchedulerAndTheSettingsStoreHandedInAreWhatTheServicesUse) {
    test::PostBox window;
    test::MemorySettingsStore store;
    qt::RealServices real({.readAheadBytes = 1000, .scheduler = &window, .settingsStore = &store, .screenCopy = false});
    const Services s = real.services();
    EXPECT_EQ(&s.scheduler, &window);
    EXPECT_EQ(&s.budget, &real.budget);
    EXPECT_EQ(real.budget.total(), 1000u);
    EXPECT_EQ(real.screen, nullptr);

    // The settings go to the store given, their answers come through the scheduler.
    s.settings.write("PLIX", "TEST", {{"key", "saved"}}, [](SettingsFault) { ADD_FAILURE() << "the save failed"; });
    std::string answer;
    s.settings.read("PLIX", "TEST", {{"key", "none"}}, [&](ISettings::Values v, SettingsFault) { answer = v.at(0); });
    ASSERT_TRUE(window.runUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "saved");
    EXPECT_EQ(store.read("PLIX", "TEST", "key", "none"), "saved");

    // So does the budget's change made on another thread.
    int changed = 0;
    real.budget.Changed.connect([&] { ++changed; });
    std::thread([&] { real.budget.add(MemoryBudget::kDecodes, 10); }).join();
    EXPECT_EQ(changed, 0);
    ASSERT_TRUE(window.runUntil([&] { return changed == 1; }));
}

}  // namespace
}  // namespace plix
