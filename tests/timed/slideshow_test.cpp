// The slideshow on the virtual clock: the toggle, the step and the interval bar.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "support/test_viewer.h"
#include "timed/timed.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

// A viewer in /p with the given pictures listed by File1; the ordered list
// freshly filled with `ordered` (nothing selected).
void startWith(TestViewer& t, const std::vector<std::string>& files, const std::vector<std::string>& ordered) {
    // Added by itself, so that the folder exists even when there are no files to put in it.
    t.s.files.addFolder("/p");
    for (const std::string& n : files) {
        t.s.files.addFile("/p/" + n);
        t.s.decoder.addPicture("/p/" + n, 320, 240);
    }
    t.s.files.setWorkingFolder("/p");
    t.start(800 * 15, 600 * 15);
    // Filled after the start, so the list holds exactly these entries in this order. Its index is
    // -1, and the first slideshow step therefore lands on entry 0.
    t.form().FILE2.setItems(ordered);
}

}  // namespace

TEST(Slideshow, StepsThroughTheOrderedListAndWraps) {
    TestViewer t;
    startWith(t, {"a.bmp", "b.bmp", "c.bmp"}, {"c.bmp", "a.bmp", "b.bmp"});
    Form1& f = t.form();
    f.Command4.click();
    ASSERT_TRUE(f.Timer4.enabled());
    struct Step { int index; const char* badge; const char* opened; };
    // Each step adds one to the index and goes from 2 back to 0. The badge is the one-based
    // counter, so index 0 of three reads 1/3.
    const Step steps[] = {{0, "1/3", "/p/c.bmp"}, {1, "2/3", "/p/a.bmp"}, {2, "3/3", "/p/b.bmp"}, {0, "1/3", "/p/c.bmp"},
                          {1, "2/3", "/p/a.bmp"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.badge);
        t.s.clock.advance(2999);
        // Read one millisecond before the step is due. The index must still differ from it
        // afterwards, which rules out a step that came early.
        const int before = f.FILE2.listIndex();
        t.s.clock.advance(1);
        EXPECT_NE(f.FILE2.listIndex(), before);
        EXPECT_EQ(f.FILE2.listIndex(), s.index);
        EXPECT_EQ(f.Label2.caption(), s.badge);
        EXPECT_EQ(f.Label4.caption(), s.badge);
        EXPECT_TRUE(f.Label2.visible());
        EXPECT_EQ(f.Label2.backColor(), kBadgeBlue);
        EXPECT_EQ(t.s.decoder.opened.back(), s.opened);
        EXPECT_EQ(t.state().CurName, f.FILE2.text());
    }
}

TEST(Slideshow, SwitchingOnOpensTheFileListsFirstEntryAndStepsOnFromTheOrderedListsOwnSelection) {
    TestViewer t;
    startWith(t, {"a.bmp", "b.bmp", "c.bmp"}, {"c.bmp", "b.bmp", "a.bmp"});
    Form1& f = t.form();
    // The two lists are set apart on purpose: FILE2 stands on b.bmp and File1 on c.bmp. The
    // selection made last decides the current name.
    f.FILE2.setListIndex(1);
    f.File1.setListIndex(2);
    ASSERT_EQ(t.state().CurName, "c.bmp");
    f.Command4.click();
    EXPECT_EQ(f.File1.listIndex(), 0);
    EXPECT_EQ(t.state().CurName, "a.bmp");
    EXPECT_EQ(t.s.decoder.opened.back(), "/p/a.bmp");
    // This counter is taken from File1, where a.bmp is the first of three. FILE2 keeps its index
    // of 1.
    EXPECT_EQ(f.Label2.caption(), "1/3");
    EXPECT_EQ(f.Label2.backColor(), kBadgeBlue);
    // FILE2 goes from 1 to 2, and its entry there is a.bmp again. The name therefore stays the
    // same, while the badge now counts the place in FILE2.
    t.s.clock.advance(3000);
    EXPECT_EQ(f.FILE2.listIndex(), 2);
    EXPECT_EQ(t.state().CurName, "a.bmp");
    EXPECT_EQ(f.Label2.caption(), "3/3");
}

TEST(Slideshow, SwitchingOffTurnsTheBadgeGreyAndKeepsItsText) {
    TestViewer t;
    startWith(t, {"a.bmp", "b.bmp"}, {"a.bmp", "b.bmp"});
    Form1& f = t.form();
    f.Command4.click();
    t.s.clock.advance(3000);
    // Taken while the slideshow still runs, to compare with after the switch.
    const std::string text = f.Label2.caption();
    f.Command4.click();
    EXPECT_FALSE(f.Timer4.enabled());
    EXPECT_EQ(f.Label2.backColor(), kBadgeGrey);
    EXPECT_EQ(f.Label2.caption(), text);
    const int index = f.FILE2.listIndex();
    // Long enough for three steps of 3000 ms, had the timer gone on.
    t.s.clock.advance(10000);
    EXPECT_EQ(f.FILE2.listIndex(), index);
}

TEST(Slideshow, EmptyListsChangeNoSelectionAndStillShowTheCounter) {
    TestViewer t;
    startWith(t, {}, {});
    Form1& f = t.form();
    ASSERT_EQ(f.File1.listCount(), 0);
    f.Command4.click();
    // The slideshow switches on with nothing to show. Its steps then leave the index at -1 instead
    // of moving to an entry 0 that does not exist.
    EXPECT_TRUE(f.Timer4.enabled());
    EXPECT_EQ(f.File1.listIndex(), -1);
    t.s.clock.advance(3000);
    EXPECT_EQ(f.FILE2.listIndex(), -1);
    // An empty list gives the zero-based form here, not 0/0.
    EXPECT_EQ(f.Label2.caption(), "-1/-1");
    EXPECT_TRUE(f.Label2.visible());
    EXPECT_TRUE(t.s.decoder.opened.empty());
    t.s.clock.advance(3000);
    EXPECT_EQ(f.FILE2.listIndex(), -1);
}

TEST(Slideshow, OneEntryReopensItEveryStep) {
    TestViewer t;
    startWith(t, {"a.bmp"}, {"a.bmp"});
    Form1& f = t.form();
    f.Command4.click();
    t.s.clock.advance(3000);
    // With one entry the index wraps from 0 to 0, so it cannot tell a step from no step at all.
    // Emptying the two texts that an opening writes makes the second opening show.
    t.state().MarqueeText.clear();
    f.Label1.setCaption("");
    t.s.clock.advance(3000);
    EXPECT_EQ(f.FILE2.listIndex(), 0);
    // The step opened the entry again.
    EXPECT_EQ(t.state().MarqueeText, texts::helpTextB());
    EXPECT_EQ(f.Label1.caption(), "a.bmp");
    EXPECT_EQ(f.Label2.caption(), "1/1");
}

namespace {

// What one step asked of the files and the loader since the last call: the
// checks ("stamp <path>") and the decodes.
struct Asked {
    std::vector<std::string> checks, decodes;
    // Compares both lists in order, so one EXPECT_EQ covers what was asked for, how often and in
    // what sequence.
    bool operator==(const Asked&) const = default;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Asked.
// Without it a failed comparison would print the raw bytes of the object.
[[maybe_unused]] void PrintTo(const Asked& a, std::ostream* os) {
    *os << "checks " << ::testing::PrintToString(a.checks) << ", decodes " << ::testing::PrintToString(a.decodes);
}

// Remembers how far it has read in two logs that grow as the viewer works. take() returns what was
// added since and moves both marks to the end. The logs must not be cleared in between, or the
// marks would point past their end.
struct Since {
    // The marks are set to 0 before this body runs, so the first take() swallows everything logged
    // so far, and the next one starts from here.
    explicit Since(TestViewer& viewer) : t(viewer) { take(); }
    Asked take() {
        const auto& asked = t.s.queries.asked;
        const auto& started = t.s.loader.started;
        Asked a{{asked.begin() + static_cast<long>(checks), asked.end()},
                {started.begin() + static_cast<long>(decodes), started.end()}};
        checks = asked.size();
        decodes = started.size();
        return a;
    }
    // A reference, so the viewer must outlive this object.
    TestViewer& t;
    std::size_t checks = 0, decodes = 0;
};

// What one opening should ask for: one check and one decode of the same path. A null name stands
// for a step that opens nothing and gives two empty lists.
Asked openOf(const char* name) {
    if (!name) return {};
    return {{std::string("stamp /p/") + name}, {std::string("/p/") + name}};
}

}  // namespace

TEST(Steps, EachSlideshowAndKeyStepOpensItsEntryOnce) {
    TestViewer t;
    startWith(t, {"a.bmp", "b.bmp", "c.bmp"}, {"c.bmp", "a.bmp", "b.bmp"});
    Form1& f = t.form();
    f.File1.setListIndex(0);  // a.bmp, so that switching on opens nothing more
    f.Command4.click();
    ASSERT_TRUE(f.Timer4.enabled());
    // Made after the switch-on, whose own requests are not part of the steps.
    Since since(t);
    // A key of None is a slideshow step: the interval's time passes.
    struct Step { Key key; int index; const char* opened; const char* badge; };
    // The two kinds of step write different counters. The slideshow's is one-based over the count,
    // the keys' zero-based over count - 1: index 1 of three reads 2/3 after a slideshow step and
    // 1/2 after a key. The slideshow wraps at the end, the keys stop at both ends.
    const Step steps[] = {
        {Key::None, 0, "c.bmp", "1/3"},   {Key::None, 1, "a.bmp", "2/3"}, {Key::None, 2, "b.bmp", "3/3"},
        {Key::None, 0, "c.bmp", "1/3"},   // round to the start
        {Key::Pad0, 1, "a.bmp", "1/2"},   {Key::Pad1, 0, "c.bmp", "0/2"},
        {Key::Pad1, 0, nullptr, nullptr},  // at the start: the key stops there
        {Key::Delete, 1, "a.bmp", "1/2"}, {Key::None, 2, "b.bmp", "3/3"},
        {Key::Pad0, 2, nullptr, nullptr},  // at the end
        {Key::None, 0, "c.bmp", "1/3"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("key " + std::to_string(code(s.key)) + " to " + std::to_string(s.index));
        // Kept for the rows without a badge of their own, where the text must stay as the step
        // before left it.
        const std::string badge = f.Label2.caption();
        // A key takes no time on the clock, so each advance of 3000 ms holds exactly one slideshow
        // step.
        if (s.key == Key::None) t.s.clock.advance(3000);
        else f.form.keyDown(code(s.key));
        // take() also moves the marks on, so each row is judged by its own requests.
        EXPECT_EQ(since.take(), openOf(s.opened));
        EXPECT_EQ(f.FILE2.listIndex(), s.index);
        EXPECT_EQ(t.state().CurName, f.FILE2.text());
        EXPECT_EQ(f.Label2.caption(), s.badge ? std::string(s.badge) : badge);
        EXPECT_TRUE(f.Timer4.enabled());
    }
}

TEST(Steps, TheOnlyEntryIsCheckedOnceAStepAndNotDecodedAgain) {
    TestViewer t;
    startWith(t, {"a.bmp"}, {"a.bmp"});
    Form1& f = t.form();
    f.Command4.click();  // opens a.bmp from the plain file list
    Since since(t);
    // Held to compare by pointer: a picture decoded again would be a different object even with
    // equal pixels.
    const PicturePtr shown = f.Image1.picture();
    for (int step = 0; step < 3; ++step) {
        t.s.clock.advance(3000);
        // The check is repeated on every step, but no decode follows. The extra parentheses keep
        // the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(since.take(), (Asked{{"stamp /p/a.bmp"}, {}}));
        EXPECT_EQ(f.Image1.picture(), shown);
        EXPECT_EQ(f.Label2.caption(), "1/1");
    }
}

TEST(SlideshowInterval, FromTheBarInTenthsOfASecond) {
    struct Case { int bar; int ms; const char* label; };
    // The interval is the bar times 100 ms. The label drops the decimal for whole seconds: 15
    // gives 1500 ms and 1.5, 30 gives 3000 ms and plain 3.
    const Case cases[] = {{30, 3000, "3秒"}, {1, 100, "0.1秒"}, {15, 1500, "1.5秒"}, {100, 10000, "10秒"},
                          {7, 700, "0.7秒"}, {99, 9900, "9.9秒"}};
    TestViewer t;
    t.start();
    Form1& f = t.form();
    EXPECT_EQ(f.Label3.caption(), "3秒");  // set at start-up
    for (const Case& c : cases) {
        // Goes by way of another value, so that every case arrives as a change. The bar's value at
        // start-up is covered too, by way of 31.
        f.VScroll2.setValue(c.bar == 30 ? 31 : 30);
        f.VScroll2.setValue(c.bar);
        EXPECT_EQ(f.Timer4.interval(), c.ms) << c.bar;
        EXPECT_EQ(f.Label3.caption(), c.label) << c.bar;
    }
}

TEST(SlideshowInterval, AChangeWhileRunningTakesEffectFromTheNextStep) {
    TestViewer t;
    startWith(t, {"a.bmp", "b.bmp", "c.bmp"}, {"a.bmp", "b.bmp", "c.bmp"});
    Form1& f = t.form();
    f.Command4.click();  // steps due at 3000
    t.s.clock.advance(1000);
    f.VScroll2.setValue(10);  // 1 s
    // The clock is at 2999. Had the new interval counted from the moment of the change, a step
    // would have come at 2000.
    t.s.clock.advance(1999);
    EXPECT_EQ(f.FILE2.listIndex(), -1);
    t.s.clock.advance(1);  // 3000: the step under way
    EXPECT_EQ(f.FILE2.listIndex(), 0);
    t.s.clock.advance(1000);  // 4000: the new interval
    EXPECT_EQ(f.FILE2.listIndex(), 1);
}
