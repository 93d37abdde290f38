// The QTimer scheduler on the real event loop. Only whether timers tick is
// checked here; what every scheduler does is scheduler_contract_test.cpp.
#include <gtest/gtest.h>

#include <QTest>

#include "qt/services/qt_scheduler.h"

using plix::qt::QtScheduler;

TEST(QtScheduler, AStartedTimerTicksUntilItsTickStopsIt) {
    QtScheduler s;
    int ticks = 0;
    QtScheduler::TimerId id = 0;
    id = s.start(1, [&] {
        ++ticks;
        s.stop(id);  // from inside its own tick
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 5000));
    QTest::qWait(3 * QtScheduler::kMinIntervalMs);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(s.running(id));
}

TEST(QtScheduler, AStoppedTimerNeverTicks) {
    QtScheduler s;
    int stoppedTicks = 0, otherTicks = 0;
    const auto stopped = s.start(1, [&] { ++stoppedTicks; });
    s.start(1, [&] { ++otherTicks; });
    s.stop(stopped);
    s.setInterval(stopped, 5);  // an unknown timer is left alone
    EXPECT_TRUE(QTest::qWaitFor([&] { return otherTicks >= 3; }, 5000));
    EXPECT_EQ(stoppedTicks, 0);
}
