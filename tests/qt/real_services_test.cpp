// The real services wired together: what is handed in (the scheduler, the
// settings store, the budget's size) is what every service uses.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "qt/real_services.h"
#include "support/post_box.h"

namespace plix {
namespace {

// Settings kept in memory, written from the settings worker's thread.
class MemoryStore : public ISettingsStore {
public:
    std::string read(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback) override {
        const std::lock_guard hold(lock_);
        const auto it = values_.find(app + "/" + section + "/" + key);
        return it == values_.end() ? fallback : it->second;
    }
    bool write(const std::string& app, const std::string& section, const SettingsEntries& entries) override {
        const std::lock_guard hold(lock_);
        for (const auto& [key, value] : entries) values_[app + "/" + section + "/" + key] = value;
        return true;
    }

private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

TEST(RealServices, TheSchedulerAndTheSettingsStoreHandedInAreWhatTheServicesUse) {
    test::PostBox window;
    MemoryStore store;
    qt::RealServices real({.readAheadBytes = 1000, .scheduler = &window, .settingsStore = &store, .screenCopy = false});
    const Services s = real.services();
    EXPECT_EQ(&s.scheduler, &window);
    EXPECT_EQ(&s.budget, &real.budget);
    EXPECT_EQ(real.budget.total(), 1000u);
    EXPECT_EQ(real.screen, nullptr);

    // The settings go to the store given, their answers come through the scheduler.
    s.settings.write("PLIX", "TEST", {{"key", "saved"}});
    std::string answer;
    s.settings.read("PLIX", "TEST", {{"key", "none"}}, [&](ISettings::Values v) { answer = v.at(0); });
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
