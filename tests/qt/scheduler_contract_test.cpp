// What the logic may count on from any scheduler, checked on both it runs on:
// the virtual clock of the logic's tests and the QTimer scheduler of the
// program. Tasks run later, in the order posted; a timer first ticks one
// interval after its start and then every interval until stopped; a new
// interval takes over from the next tick, leaving the countdown under way.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "qt/services/qt_scheduler.h"
#include "support/virtual_clock.h"

namespace plix {
namespace {

// Time moved on by the test, a millisecond at a time.
struct OnVirtualClock {
    test::VirtualClock scheduler;
    long elapsedMs() const { return long(scheduler.now()); }
    // Moves time on until `done` holds, up to `mostMs`; whether it holds.
    bool runUntil(const std::function<bool()>& done, int mostMs) {
        scheduler.runPosted();
        for (int ms = 0; !done() && ms < mostMs; ++ms) scheduler.advance(1);
        return done();
    }
    void runFor(int ms) { scheduler.advance(ms); }
};

// Real time on Qt's event loop.
struct OnQtEventLoop {
    OnQtEventLoop() { clock.start(); }
    qt::QtScheduler scheduler;
    QElapsedTimer clock;
    long elapsedMs() const { return long(clock.elapsed()); }
    bool runUntil(const std::function<bool()>& done, int mostMs) { return QTest::qWaitFor(done, mostMs); }
    void runFor(int ms) { QTest::qWait(ms); }
};

template <class On>
class SchedulerContract : public ::testing::Test {
protected:
    On on;
    IScheduler& scheduler() { return on.scheduler; }
};

using Schedulers = ::testing::Types<OnVirtualClock, OnQtEventLoop>;
TYPED_TEST_SUITE(SchedulerContract, Schedulers);

TYPED_TEST(SchedulerContract, PostedTasksRunLaterInTheOrderPostedThoseTheyPostAfterThem) {
    std::vector<std::string> ran;
    IScheduler& s = this->scheduler();
    s.post([&] {
        ran.push_back("a");
        s.post([&] { ran.push_back("c"); });
    });
    s.post([&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty()) << "a post runs once the event under way has finished";
    ASSERT_TRUE(this->on.runUntil([&] { return ran.size() == 3; }, 5000));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TYPED_TEST(SchedulerContract, ATimerFirstTicksOneIntervalAfterItsStartThenEveryIntervalUntilStopped) {
    IScheduler& s = this->scheduler();
    std::vector<long> ticks;
    const long started = this->on.elapsedMs();
    const IScheduler::TimerId id = s.start(100, [&] { ticks.push_back(this->on.elapsedMs() - started); });
    ASSERT_TRUE(this->on.runUntil([&] { return ticks.size() == 3; }, 5000));
    s.stop(id);
    EXPECT_GE(ticks[0], 100);
    EXPECT_GE(ticks[1] - ticks[0], 50) << "ticks come an interval apart, not at once";
    this->on.runFor(350);
    EXPECT_EQ(ticks.size(), 3u) << "a stopped timer ticks no more";
}

TYPED_TEST(SchedulerContract, ATimerStoppedInItsOwnTickOrBeforeItTicksNeverTicksAgain) {
    IScheduler& s = this->scheduler();
    int own = 0, never = 0, other = 0;
    IScheduler::TimerId ownId = 0;
    ownId = s.start(20, [&] {
        ++own;
        s.stop(ownId);
    });
    const IScheduler::TimerId neverId = s.start(20, [&] { ++never; });
    s.start(20, [&] { ++other; });
    s.stop(neverId);
    ASSERT_TRUE(this->on.runUntil([&] { return other >= 4; }, 5000));
    EXPECT_EQ(own, 1);
    EXPECT_EQ(never, 0);
}

TYPED_TEST(SchedulerContract, ANewIntervalLeavesTheCountdownUnderWayAndTakesOverFromTheNextTick) {
    IScheduler& s = this->scheduler();
    std::vector<long> ticks;
    const long started = this->on.elapsedMs();
    const IScheduler::TimerId id = s.start(300, [&] { ticks.push_back(this->on.elapsedMs() - started); });
    this->on.runFor(100);
    ASSERT_TRUE(ticks.empty());
    s.setInterval(id, 3000);
    // Restarted, the countdown would end at 3100 ms; it still ends at 300.
    ASSERT_TRUE(this->on.runUntil([&] { return !ticks.empty(); }, 2000));
    EXPECT_GE(ticks[0], 300);
    EXPECT_LT(ticks[0], 2000);
    // From then on every 3 s: none in the next 900 ms, where the old interval had three.
    this->on.runFor(900);
    EXPECT_EQ(ticks.size(), 1u);
    s.stop(id);
}

}  // namespace
}  // namespace plix
