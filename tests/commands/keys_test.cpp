// The window's keys and the click on the picture.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/commands.h"
#include "form/design.h"
#include "resources/texts.h"
#include "support/test_viewer.h"
#include "timed/timed.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

// Three pictures of 2000 x 1500 px in a window of 800 x 600 px, the first
// entry of the plain file list open and the ordered list filled with the same
// three names, so both pan ranges are wide: 1.5 x 30000 - 12000 = 33000 twips
// across, 1.5 x 22500 - 9000 = 24750 twips down. A pan value h places the
// picture's Left at -330 h, a value v its Top at -247.5 v.
struct Keys {
    Keys() {
        for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) {
            t.s.files.addFile(std::string("/p/") + n);
            t.s.decoder.addPicture(std::string("/p/") + n, 2000, 1500);
        }
        t.s.files.setWorkingFolder("/p");
        t.start(800 * 15, 600 * 15);
        f().File1.setListIndex(0);
        f().FILE2.setItems({"a.bmp", "b.bmp", "c.bmp"});
    }
    Form1& f() { return t.form(); }
    void press(Key key) { f().form.keyDown(code(key)); }
    TestViewer t;
};

// What a key acts on.
struct State {
    int h = 0, v = 0;      // the pan bars
    int entry = 0;         // the ordered list's selection
    bool running = false;  // the slideshow
    bool panel = true;     // the control panel shown
};

struct Placed {
    float left, top;  // Image1, twips
};

// One key step: the state before, the state after, where the picture is then
// and the badge's text (null: not flashed; "": shown with the text it had).
struct Step {
    Key key;
    State before;
    State after;
    Placed picture;
    const char* badge = nullptr;
};

void setUp(Keys& k, const State& s) {
    Form1& f = k.f();
    f.FILE2.setListIndex(s.entry);
    if (s.running) timed::command4Click(k.t.viewer());
    f.Picture2.setVisible(s.panel);
    f.HScroll1.setValue(s.h);
    f.VScroll1.setValue(s.v);
    k.t.s.clock.advance(1000);  // the badge of the set-up has gone
}

}  // namespace

TEST(Keys, EachKeyFromItsStartingState) {
    const Step steps[] = {
        // Pan keys: capped steps up, absolute values down.
        {.key = Key::Left, .before = {.h = 0}, .after = {.h = 1}, .picture = {-330, 0}},
        {.key = Key::Left, .before = {.h = 5}, .after = {.h = 4}, .picture = {-1320, 0}},
        {.key = Key::Right, .before = {.h = 10}, .after = {.h = 11}, .picture = {-3630, 0}},
        {.key = Key::Right, .before = {.h = 139}, .after = {.h = 140}, .picture = {-46200, 0}},
        {.key = Key::Right, .before = {.h = 140}, .after = {.h = 140}, .picture = {-46200, 0}},
        {.key = Key::Right, .before = {.h = 145}, .after = {.h = 140}, .picture = {-46200, 0}},
        {.key = Key::Right, .before = {.h = 150}, .after = {.h = 140}, .picture = {-46200, 0}},
        {.key = Key::Up, .before = {.v = 0}, .after = {.v = 1}, .picture = {0, -247.5f}},
        {.key = Key::Up, .before = {.v = 7}, .after = {.v = 6}, .picture = {0, -1485}},
        {.key = Key::Down, .before = {.v = 199}, .after = {.v = 200}, .picture = {0, -49500}},
        {.key = Key::Down, .before = {.v = 210}, .after = {.v = 200}, .picture = {0, -49500}},
        {.key = Key::PageUp, .before = {.v = 4}, .after = {.v = 6}, .picture = {0, -1485}},
        {.key = Key::PageUp, .before = {.v = 30}, .after = {.v = 20}, .picture = {0, -4950}},
        {.key = Key::PageDown, .before = {.v = 100}, .after = {.v = 110}, .picture = {0, -27225}},
        {.key = Key::PageDown, .before = {.v = 195}, .after = {.v = 200}, .picture = {0, -49500}},
        {.key = Key::PageDown, .before = {.v = 205}, .after = {.v = 200}, .picture = {0, -49500}},
        {.key = Key::Home, .before = {.h = 3}, .after = {.h = 7}, .picture = {-2310, 0}},
        {.key = Key::Home, .before = {.h = 50}, .after = {.h = 40}, .picture = {-13200, 0}},
        {.key = Key::End, .before = {.h = 100}, .after = {.h = 110}, .picture = {-36300, 0}},
        {.key = Key::End, .before = {.h = 135}, .after = {.h = 140}, .picture = {-46200, 0}},
        // Stepping keys: the zero-based counter, the slideshow kept as it was.
        {.key = Key::Pad1, .before = {.h = 20, .v = 30, .entry = 2}, .after = {.h = 20, .v = 30, .entry = 1},
         .picture = {-6600, -7425}, .badge = "1/2"},
        {.key = Key::Insert, .before = {.entry = 1}, .after = {.entry = 0}, .picture = {0, 0}, .badge = "0/2"},
        {.key = Key::Pad1, .before = {.entry = 2, .running = true}, .after = {.entry = 1, .running = true},
         .picture = {0, 0}, .badge = "1/2"},
        {.key = Key::Pad0, .before = {.entry = 0}, .after = {.entry = 1}, .picture = {0, 0}, .badge = "1/2"},
        {.key = Key::Delete, .before = {.entry = -1}, .after = {.entry = 0}, .picture = {0, 0}, .badge = "0/2"},
        {.key = Key::Pad0, .before = {.entry = 1, .running = true}, .after = {.entry = 2, .running = true},
         .picture = {0, 0}, .badge = "2/2"},
        // First and last entries: only placing, the slideshow untouched.
        {.key = Key::Pad1, .before = {.h = 10, .v = 10, .entry = 0}, .after = {.h = 10, .v = 10, .entry = 0},
         .picture = {-3300, -2475}},
        {.key = Key::Insert, .before = {.h = 10, .v = 10, .entry = 0, .running = true},
         .after = {.h = 10, .v = 10, .entry = 0, .running = true}, .picture = {-3300, -2475}},
        {.key = Key::Pad0, .before = {.h = 10, .v = 10, .entry = 2}, .after = {.h = 10, .v = 10, .entry = 2},
         .picture = {-3300, -2475}},
        {.key = Key::Delete, .before = {.h = 10, .v = 10, .entry = 2, .running = true},
         .after = {.h = 10, .v = 10, .entry = 2, .running = true}, .picture = {-3300, -2475}},
        // T both ways.
        {.key = Key::T, .before = {.entry = 1}, .after = {.entry = 1, .running = true}, .picture = {0, 0}, .badge = ""},
        {.key = Key::T, .before = {.entry = 1, .running = true}, .after = {.entry = 1}, .picture = {0, 0}, .badge = ""},
        // Keypad minus both ways.
        {.key = Key::PadSubtract, .before = {.h = 5, .v = 5}, .after = {.h = 5, .v = 5, .panel = false},
         .picture = {-1650, -1237.5f}},
        {.key = Key::PadSubtract, .before = {.h = 5, .v = 5, .panel = false}, .after = {.h = 5, .v = 5},
         .picture = {-1650, -1237.5f}},
        // Any other key only places.
        {.key = Key::A, .before = {.h = 60, .v = 70, .entry = 1, .panel = false},
         .after = {.h = 60, .v = 70, .entry = 1, .panel = false}, .picture = {-19800, -17325}},
    };
    for (const Step& s : steps) {
        const State& b = s.before;
        SCOPED_TRACE("key " + std::to_string(code(s.key)) + " from (" + std::to_string(b.h) + ", " +
                     std::to_string(b.v) + ") entry " + std::to_string(b.entry) + (b.running ? " running" : ""));
        Keys k;
        Form1& f = k.f();
        setUp(k, b);
        const std::string badgeBefore = f.Label2.caption();
        ASSERT_FALSE(f.Label2.visible());
        f.Image1.setLeft(12345);  // so that the key's placing shows
        f.Image1.setTop(6789);

        k.press(s.key);

        EXPECT_EQ(f.HScroll1.value(), s.after.h);
        EXPECT_EQ(f.VScroll1.value(), s.after.v);
        EXPECT_EQ(f.FILE2.listIndex(), s.after.entry);
        EXPECT_EQ(f.Timer4.enabled(), s.after.running);
        EXPECT_EQ(f.Label2.backColor(), s.after.running ? kBadgeBlue : kBadgeGrey);
        EXPECT_EQ(f.Picture2.visible(), s.after.panel);
        EXPECT_FLOAT_EQ(f.Image1.left(), s.picture.left);
        EXPECT_FLOAT_EQ(f.Image1.top(), s.picture.top);
        EXPECT_EQ(f.File1.listIndex(), 0);
        if (s.badge) {
            EXPECT_TRUE(f.Label2.visible());
            EXPECT_EQ(f.Label2.caption(), *s.badge ? std::string(s.badge) : badgeBefore);
        } else {
            EXPECT_FALSE(f.Label2.visible());
        }
        EXPECT_EQ(k.t.s.exit.exits, 0);
        EXPECT_EQ(k.t.s.clipboard.puts, 0);
    }
}

TEST(Keys, AnyOtherKeyMovesThePictureFromTheBackPositionToThePanPosition) {
    Keys k;
    Form1& f = k.f();
    f.Command1.click();
    ASSERT_FLOAT_EQ(f.Image1.left(), design::placeOf("Image1").left);
    k.press(Key::A);
    EXPECT_FLOAT_EQ(f.Image1.left(), 0);
    EXPECT_FLOAT_EQ(f.Image1.top(), 0);
}

TEST(Keys, SteppingWhileTheSlideshowRunsRestartsItsCountdown) {
    Keys k;
    Form1& f = k.f();
    timed::command4Click(k.t.viewer());  // steps at 3000 ms from now
    k.t.s.clock.advance(2000);
    k.press(Key::Pad0);  // entry 0
    k.t.s.clock.advance(2999);
    EXPECT_EQ(f.FILE2.listIndex(), 0);
    k.t.s.clock.advance(1);
    EXPECT_EQ(f.FILE2.listIndex(), 1);
}

TEST(Keys, StepFromElsewhereOpensTheFileListsFirstEntryThroughTheDoubleToggle) {
    Keys k;
    Form1& f = k.f();
    f.FILE2.setItems({"c.bmp", "b.bmp", "a.bmp"});  // newest first
    f.File1.setListIndex(2);
    ASSERT_EQ(k.t.state().CurName, "c.bmp");
    k.press(Key::Pad0);  // FILE2 -1 -> 0 opens c.bmp, then File1 goes back to a.bmp
    EXPECT_EQ(f.FILE2.listIndex(), 0);
    EXPECT_EQ(f.File1.listIndex(), 0);
    EXPECT_EQ(k.t.state().CurName, "a.bmp");
    EXPECT_EQ(k.t.state().MarqueeText, texts::helpTextA());
    EXPECT_EQ(f.Label2.caption(), "1/3");  // the open's own counter comes last
    EXPECT_FALSE(f.Timer4.enabled());
    EXPECT_EQ(f.Label2.backColor(), kBadgeGrey);
}

TEST(Keys, TShowsTheBadgeWithoutRestartingItsCountdown) {
    Keys k;
    Form1& f = k.f();
    f.FILE2.setListIndex(1);  // flashes the badge
    k.t.s.clock.advance(600);
    k.press(Key::T);
    EXPECT_TRUE(f.Timer3.enabled());
    k.t.s.clock.advance(399);
    EXPECT_TRUE(f.Label2.visible());
    k.t.s.clock.advance(1);
    EXPECT_FALSE(f.Label2.visible());
}

TEST(Keys, SCopiesTheNaturalSizePictureWhileZoomed) {
    Keys k;
    Form1& f = k.f();
    f.AHO.setValue(1);
    f.Combo1.userEdit("200%");
    ASSERT_FLOAT_EQ(f.Image1.width(), 2000 * 15 * 2);
    k.press(Key::S);
    EXPECT_EQ(k.t.s.clipboard.puts, 1);
    ASSERT_TRUE(k.t.s.clipboard.picture);
    EXPECT_EQ(k.t.s.clipboard.picture, f.Image1.picture());
    EXPECT_EQ(k.t.s.clipboard.picture->width(), 2000);
    EXPECT_EQ(k.t.s.clipboard.picture->height(), 1500);
    EXPECT_FLOAT_EQ(f.Image1.width(), 2000 * 15 * 2);  // the view keeps its zoom
}

// S while the picture on show is still partial (its first screenful
// alone) copies nothing of it; the whole picture goes to the clipboard once
// it is there, and only once. An open meanwhile forgets the wish.
TEST(Keys, SOnAPictureKnownInPartCopiesTheWholeOnceItComes) {
    Keys k;
    Form1& f = k.f();
    for (const char* n : {"/p/b.bmp", "/p/c.bmp"}) k.t.s.loader.decodesInPart(n);
    k.t.s.loader.hold();
    f.File1.setListIndex(1);
    k.t.s.loader.releasePart("/p/b.bmp");
    ASSERT_TRUE(f.Image1.picture());
    ASSERT_FALSE(isWhole(*f.Image1.picture()));
    k.press(Key::S);
    EXPECT_EQ(k.t.s.clipboard.puts, 0);
    k.t.s.loader.release("/p/b.bmp");
    EXPECT_EQ(k.t.s.clipboard.puts, 1);
    ASSERT_TRUE(k.t.s.clipboard.picture);
    EXPECT_TRUE(isWhole(*k.t.s.clipboard.picture));
    EXPECT_EQ(k.t.s.clipboard.picture, f.Image1.picture());

    f.File1.setListIndex(2);
    k.t.s.loader.releasePart("/p/c.bmp");
    k.press(Key::S);
    f.File1.setListIndex(0);
    k.t.s.loader.releaseAll();
    EXPECT_EQ(k.t.s.clipboard.puts, 1);
}

TEST(Keys, KeypadStarExits) {
    Keys k;
    k.f().HScroll1.setValue(10);
    k.f().Image1.setLeft(12345);
    k.press(Key::PadMultiply);
    EXPECT_EQ(k.t.s.exit.exits, 1);
    EXPECT_FLOAT_EQ(k.f().Image1.left(), 12345);  // nothing runs after the exit, not even the placing
}

TEST(PictureClick, ShowsAndHidesTheControlPanel) {
    Keys k;
    Form1& f = k.f();
    f.Image1.click();
    EXPECT_FALSE(f.Picture2.visible());
    f.Image1.click();
    EXPECT_TRUE(f.Picture2.visible());
}
