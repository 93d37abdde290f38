// The position badge on the virtual clock: the flash, the countdown, the
// mirror into Label4, the counter texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_viewer.h"
#include "timed/timed.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

// A viewer in /p (three pictures) beside an empty /q, after the start-up
// badge has gone.
void startQuiet(TestViewer& t) {
    for (const char* n : {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}) t.s.files.addFile(n);
    t.s.files.addFolder("/q");
    t.s.files.setWorkingFolder("/p");
    t.start();
    // The start-up badge lasts 1000 ms, so this leaves no countdown running and a test's first
    // flash or folder change starts from a hidden badge.
    t.s.clock.advance(1000);
    ASSERT_FALSE(t.form().Label2.visible());
}

}  // namespace

TEST(Badge, StartsShownWithItsDesignTextAndHidesOneSecondAfterStartUp) {
    TestViewer t;
    t.s.files.addFolder("/p");
    t.s.files.setWorkingFolder("/p");
    t.start();
    Form1& f = t.form();
    EXPECT_EQ(f.Label2.caption(), "びゅわー");
    EXPECT_EQ(f.Label4.caption(), "");
    // 999 ms and then 1 more bracket the deadline: the badge is up until the very millisecond at
    // which it goes.
    t.s.clock.advance(999);
    EXPECT_TRUE(f.Label2.visible());
    t.s.clock.advance(1);
    EXPECT_FALSE(f.Label2.visible());
    EXPECT_FALSE(f.Timer3.enabled());
    // The design text in Label2 was not mirrored, and hiding the badge writes nothing to Label4
    // either.
    EXPECT_EQ(f.Label4.caption(), "");
}

TEST(Badge, AFlashShowsTheTextInBothLabelsAndTheLastOfTwoFlashesSetsTheHiding) {
    TestViewer t;
    startQuiet(t);
    Form1& f = t.form();
    timed::showBadge(t.viewer(), "1/3");
    const float narrow = f.Label2.width();
    // The first countdown has 400 ms left when the second flash comes.
    t.s.clock.advance(600);
    timed::showBadge(t.viewer(), "10/100");
    EXPECT_EQ(f.Label2.caption(), "10/100");
    EXPECT_EQ(f.Label4.caption(), "10/100");
    EXPECT_GT(f.Label2.width(), narrow);  // the badge sizes itself to its text
    // This is 1599 ms after the first flash. A countdown still running from it would have hidden
    // the badge at 1000.
    t.s.clock.advance(999);
    EXPECT_TRUE(f.Label2.visible());
    EXPECT_TRUE(f.Timer3.enabled());
    t.s.clock.advance(1);
    EXPECT_FALSE(f.Label2.visible());
    EXPECT_FALSE(f.Timer3.enabled());
    EXPECT_EQ(f.Label4.caption(), "10/100");  // the mirror never hides or empties
}

TEST(Badge, AFolderChangeDuringACountdownShowsItsTextWithoutProlongingIt) {
    TestViewer t;
    startQuiet(t);
    Form1& f = t.form();
    timed::showBadge(t.viewer(), "2/3");
    t.s.clock.advance(600);
    f.Dir1.setPath("/q");
    // /q is empty, so the count is 0 and the index -1, and the zero-based counter gives -1 for
    // both.
    EXPECT_EQ(f.Label2.caption(), "-1/-1");
    EXPECT_TRUE(f.Label2.visible());
    // 600 + 400 is the full second since the flash. Had the folder change restarted the countdown,
    // the badge would stay up until 1600.
    t.s.clock.advance(400);
    EXPECT_FALSE(f.Label2.visible());
    EXPECT_FALSE(f.Timer3.enabled());
}

TEST(Badge, AFolderChangeWhileHiddenStartsAFreshCountdown) {
    TestViewer t;
    startQuiet(t);
    Form1& f = t.form();
    f.Dir1.setPath("/q");
    // No countdown is under way here, so the folder change has to start one, and it gets a whole
    // second.
    t.s.clock.advance(999);
    EXPECT_TRUE(f.Label2.visible());
    t.s.clock.advance(1);
    EXPECT_FALSE(f.Label2.visible());
}

TEST(Badge, TheSameTextTwiceLeavesTheMirrorAloneButRestartsTheCountdown) {
    TestViewer t;
    startQuiet(t);
    Form1& f = t.form();
    int mirrorChanges = 0;
    // Connected after the start-up, so that the count covers the flashes alone.
    f.Label4.Change.connect([&] { ++mirrorChanges; });
    timed::showBadge(t.viewer(), "2/5");
    ASSERT_EQ(mirrorChanges, 1);
    t.s.clock.advance(500);
    timed::showBadge(t.viewer(), "2/5");
    // Setting a caption to the text it already has raises no Change.
    EXPECT_EQ(mirrorChanges, 1);
    // 1499 ms after the first flash, which shows that the second one restarted the countdown
    // although its text was the same.
    t.s.clock.advance(999);
    EXPECT_TRUE(f.Label2.visible());
    t.s.clock.advance(1);
    EXPECT_FALSE(f.Label2.visible());
}

TEST(Badge, CounterTexts) {
    // One-based is index + 1 over the count, zero-based is index over count - 1. With nothing
    // selected the index is -1, so ten entries give 0/10 and -1/9.
    struct Case { int count; int index; const char* oneBased; const char* zeroBased; };
    const Case cases[] = {
        {10, 2, "3/10", "2/9"},
        {10, -1, "0/10", "-1/9"},
        {0, -1, "0/0", "-1/-1"},
        {100000, 99999, "100000/100000", "99999/99999"},  // counts beyond 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oneBased);
        ListBox list("L", nullptr);
        list.setItems(std::vector<std::string>(static_cast<std::size_t>(c.count), "x.jpg"));
        list.setListIndex(c.index);
        EXPECT_EQ(oneBasedCounter(list), c.oneBased);
        EXPECT_EQ(zeroBasedCounter(list), c.zeroBased);
    }
}
