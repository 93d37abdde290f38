// The credits banner gliding in and out on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

TEST(Banner, GlidesInStopsAndGlidesBackOutInFortyOneMoves) {
    TestViewer t;
    t.start();
    Form1& f = t.form();
    ASSERT_FALSE(f.Image2.visible());
    f.Command2.click();
    // The click puts the banner at its starting place and starts the timer. The first move waits
    // for the first tick.
    EXPECT_FLOAT_EQ(f.Image2.left(), -3630);
    EXPECT_TRUE(f.Image2.visible());
    EXPECT_TRUE(f.Timer1.enabled());

    std::vector<float> lefts;
    // The timer ticks once a millisecond. The limit of 100 ends the loop even if the timer fails
    // to stop.
    while (f.Timer1.enabled() && lefts.size() < 100) {
        t.s.clock.advance(1);
        lefts.push_back(f.Image2.left());
    }
    ASSERT_EQ(lefts.size(), 41u);
    // The speed starts at 400 and drops by 20 after each move: -3630 + 400 = -3230, then + 380 =
    // -2850. Twenty moves add up to 4200, which gives the peak of 570.
    EXPECT_FLOAT_EQ(lefts[0], -3230);
    EXPECT_FLOAT_EQ(lefts[1], -2850);
    EXPECT_FLOAT_EQ(lefts[19], 570);  // the peak after the twentieth move
    EXPECT_FLOAT_EQ(lefts[20], 570);  // the move of 0
    EXPECT_FLOAT_EQ(lefts[21], 550);
    EXPECT_FLOAT_EQ(lefts[40], -3630);
    // The speed is lowered after the last move too: 400 - 41 x 20 = -420.
    EXPECT_FLOAT_EQ(t.state().CreditSpeed, -420);
    EXPECT_FALSE(f.Timer1.enabled());
    EXPECT_TRUE(f.Image2.visible());  // shown, but outside the window
    t.s.clock.advance(1000);
    EXPECT_FLOAT_EQ(f.Image2.left(), -3630);
}

TEST(Banner, PressingTheButtonDuringARunStartsItAgain) {
    TestViewer t;
    t.start();
    Form1& f = t.form();
    f.Command2.click();
    t.s.clock.advance(10);
    ASSERT_FLOAT_EQ(f.Image2.left(), -530);  // 400 + 380 + ... + 220 in
    f.Command2.click();
    EXPECT_FLOAT_EQ(f.Image2.left(), -3630);
    // Ten moves had brought the speed down to 200, so a new run must reset it as well as the
    // place.
    EXPECT_FLOAT_EQ(t.state().CreditSpeed, 400);
    EXPECT_TRUE(f.Timer1.enabled());
    t.s.clock.advance(1);
    EXPECT_FLOAT_EQ(f.Image2.left(), -3230);
    // With the move just made these are 41, a complete run.
    t.s.clock.advance(40);
    EXPECT_FLOAT_EQ(f.Image2.left(), -3630);
    EXPECT_FALSE(f.Timer1.enabled());
}
