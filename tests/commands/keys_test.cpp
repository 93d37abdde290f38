// The window's keys and the click on the picture.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/commands.h"
#include "resources/texts.h"
#include "support/test_viewer.h"
#include "timed/timed.h"

using namespace plix;
using plix::test::TestViewer;

namespace {



// Three pictures of 2000 x 1500 px in a window of 800 x 600 px, the first
// entry of the plain file list open and the ordered list filled with the same
// three names, so both pan ranges are wide.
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
    void press(Key key) { f().form.keyDown(code(key), 0); }
    float placedLeft() { return static_cast<float>(-(f().HScroll1.value() / 100.0 * t.state().PanRangeX)); }
    float placedTop() { return static_cast<float>(-(f().VScroll1.value() / 100.0 * t.state().PanRangeY)); }
    TestViewer t;
};

}  // namespace

TEST(Keys, EachKeyFromItsStartingState) {
    struct Case {
        Key key;
        int h, v, index;     // pan bars and ordered-list selection before the key
        bool running;        // slideshow before the key
        bool panel;          // control panel shown before the key
        int hAfter, vAfter, indexAfter;
        bool runningAfter;
        Colour colour;
        bool panelAfter;
        const char* badge;   // the badge's text after the key, or null when not flashed
    };
    const Colour grey = kBadgeGrey, blue = kBadgeBlue;
    const Case cases[] = {
        // Pan keys: capped steps up, absolute values down.
        {Key::Left, 0, 0, 0, false, true, 1, 0, 0, false, grey, true, nullptr},
        {Key::Left, 5, 0, 0, false, true, 4, 0, 0, false, grey, true, nullptr},
        {Key::Right, 10, 0, 0, false, true, 11, 0, 0, false, grey, true, nullptr},
        {Key::Right, 139, 0, 0, false, true, 140, 0, 0, false, grey, true, nullptr},
        {Key::Right, 140, 0, 0, false, true, 140, 0, 0, false, grey, true, nullptr},
        {Key::Right, 145, 0, 0, false, true, 140, 0, 0, false, grey, true, nullptr},
        {Key::Right, 150, 0, 0, false, true, 140, 0, 0, false, grey, true, nullptr},
        {Key::Up, 0, 0, 0, false, true, 0, 1, 0, false, grey, true, nullptr},
        {Key::Up, 0, 7, 0, false, true, 0, 6, 0, false, grey, true, nullptr},
        {Key::Down, 0, 199, 0, false, true, 0, 200, 0, false, grey, true, nullptr},
        {Key::Down, 0, 210, 0, false, true, 0, 200, 0, false, grey, true, nullptr},
        {Key::PageUp, 0, 4, 0, false, true, 0, 6, 0, false, grey, true, nullptr},
        {Key::PageUp, 0, 30, 0, false, true, 0, 20, 0, false, grey, true, nullptr},
        {Key::PageDown, 0, 100, 0, false, true, 0, 110, 0, false, grey, true, nullptr},
        {Key::PageDown, 0, 195, 0, false, true, 0, 200, 0, false, grey, true, nullptr},
        {Key::PageDown, 0, 205, 0, false, true, 0, 200, 0, false, grey, true, nullptr},
        {Key::Home, 3, 0, 0, false, true, 7, 0, 0, false, grey, true, nullptr},
        {Key::Home, 50, 0, 0, false, true, 40, 0, 0, false, grey, true, nullptr},
        {Key::End, 100, 0, 0, false, true, 110, 0, 0, false, grey, true, nullptr},
        {Key::End, 135, 0, 0, false, true, 140, 0, 0, false, grey, true, nullptr},
        // Stepping keys: the zero-based counter, the slideshow kept as it was.
        {Key::Pad1, 20, 30, 2, false, true, 20, 30, 1, false, grey, true, "1/2"},
        {Key::Insert, 0, 0, 1, false, true, 0, 0, 0, false, grey, true, "0/2"},
        {Key::Pad1, 0, 0, 2, true, true, 0, 0, 1, true, blue, true, "1/2"},
        {Key::Pad0, 0, 0, 0, false, true, 0, 0, 1, false, grey, true, "1/2"},
        {Key::Delete, 0, 0, -1, false, true, 0, 0, 0, false, grey, true, "0/2"},
        {Key::Pad0, 0, 0, 1, true, true, 0, 0, 2, true, blue, true, "2/2"},
        // First and last entries: only placing, the slideshow untouched.
        {Key::Pad1, 10, 10, 0, false, true, 10, 10, 0, false, grey, true, nullptr},
        {Key::Insert, 10, 10, 0, true, true, 10, 10, 0, true, blue, true, nullptr},
        {Key::Pad0, 10, 10, 2, false, true, 10, 10, 2, false, grey, true, nullptr},
        {Key::Delete, 10, 10, 2, true, true, 10, 10, 2, true, blue, true, nullptr},
        // T both ways.
        {Key::T, 0, 0, 1, false, true, 0, 0, 1, true, blue, true, ""},
        {Key::T, 0, 0, 1, true, true, 0, 0, 1, false, grey, true, ""},
        // Keypad minus both ways.
        {Key::PadSubtract, 5, 5, 0, false, true, 5, 5, 0, false, grey, false, nullptr},
        {Key::PadSubtract, 5, 5, 0, false, false, 5, 5, 0, false, grey, true, nullptr},
        // Any other key only places.
        {Key::A, 60, 70, 1, false, false, 60, 70, 1, false, grey, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(code(c.key)) + " from (" + std::to_string(c.h) + ", " + std::to_string(c.v) +
                     ") entry " + std::to_string(c.index) + (c.running ? " running" : ""));
        Keys k;
        Form1& f = k.f();
        f.FILE2.setListIndex(c.index);
        if (c.running) timed::command4Click(k.t.viewer());
        f.Picture2.setVisible(c.panel);
        f.HScroll1.setValue(c.h);
        f.VScroll1.setValue(c.v);
        k.t.s.clock.advance(1000);  // the badge of the set-up has gone
        const std::string badgeBefore = f.Label2.caption();
        ASSERT_FALSE(f.Label2.visible());
        f.Image1.setLeft(12345);  // so that the key's placing shows
        f.Image1.setTop(6789);

        k.press(c.key);

        EXPECT_EQ(f.HScroll1.value(), c.hAfter);
        EXPECT_EQ(f.VScroll1.value(), c.vAfter);
        EXPECT_EQ(f.FILE2.listIndex(), c.indexAfter);
        EXPECT_EQ(f.Timer4.enabled(), c.runningAfter);
        EXPECT_EQ(f.Label2.backColor(), c.colour);
        EXPECT_EQ(f.Picture2.visible(), c.panelAfter);
        EXPECT_FLOAT_EQ(f.Image1.left(), k.placedLeft());
        EXPECT_FLOAT_EQ(f.Image1.top(), k.placedTop());
        EXPECT_EQ(f.File1.listIndex(), 0);
        if (c.badge) {
            EXPECT_TRUE(f.Label2.visible());
            EXPECT_EQ(f.Label2.caption(), *c.badge ? std::string(c.badge) : badgeBefore);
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
    ASSERT_FLOAT_EQ(f.Image1.left(), 2205);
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

TEST(Keys, KeypadStarExits) {
    Keys k;
    k.press(Key::PadMultiply);
    EXPECT_EQ(k.t.s.exit.exits, 1);
}

TEST(PictureClick, ShowsAndHidesTheControlPanel) {
    Keys k;
    Form1& f = k.f();
    f.Image1.click();
    EXPECT_FALSE(f.Picture2.visible());
    f.Image1.click();
    EXPECT_TRUE(f.Picture2.visible());
}
