// Sizing the picture by the zoom setting, the pan ranges, placing by the pan
// bars, the window's resize and the back button.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "form/design.h"
#include "support/test_viewer.h"
#include "view/view.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

constexpr float kPx = 15;  // twips per pixel

// A viewer over one folder /p whose pictures are given as (name, width, height).
struct Pictures {
    struct P { const char* name; int w, h; };
    explicit Pictures(std::initializer_list<P> pictures, float windowW = 800 * kPx, float windowH = 600 * kPx) {
        for (const P& p : pictures) {
            std::string path = std::string("/p/") + p.name;
            t.s.files.addFile(path);
            t.s.decoder.addPicture(path, p.w, p.h);
        }
        t.s.files.setWorkingFolder("/p");
        t.start(windowW, windowH);
    }
    void open(int index) { t.form().File1.setListIndex(index); }
    TestViewer t;
};

}  // namespace

TEST(ZoomFactor, ReadsTheNumberAtTheStartOfTheText) {
    struct Case { const char* text; double factor; };
    const Case cases[] = {
        {"150%", 1.5},   {"100%", 1},      {"50%", 0.5},     {"200", 2},      {"  \t75%", 0.75},
        {"12.5%", 0.125}, {".5", 0.005},   {"5.", 0.05},     {"+150%", 1.5},  {"1,5", 0.01},
        {"1.2.3", 0.012}, {"1e2%", 1},     {"2e%", 0.02},    {"3e+1", 0.3},   {"007", 0.07},
        // No leading number.
        {"", 0}, {"%", 0}, {"abc", 0}, {"x150", 0}, {".", 0}, {"-", 0}, {"inf", 0}, {"nan", 0},
        {"１５０％", 0},  // full-width digits are not a number
        // Negative factors are taken as 0; so are underflows.
        {"-50%", 0}, {"-0", 0}, {"1e-400", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(view::zoomFactor(c.text), c.factor) << '"' << c.text << '"';
    // Beyond what a double holds: huge, but finite.
    for (const char* huge : {"1e400", "9999999999999999999999999999999999999999999999999999999999999999e300"}) {
        double f = view::zoomFactor(huge);
        EXPECT_TRUE(std::isfinite(f)) << huge;
        EXPECT_GT(f, 1e300) << huge;
    }
}

TEST(ApplyZoom, SizesRangesAndPlacesThePicture) {
    struct Whole { int x, y; };
    struct Twips { float x, y; };
    // Opening a picture of the given pixels in the window of 800 x 600 px (12000 x
    // 9000 twips) with the zoom setting and the pan bars as given: the picture's size,
    // the pan ranges and the picture's Left and Top then, all in twips.
    struct Case {
        const char* what;
        Whole pixels;
        bool zoom = false;
        const char* text = "100%";
        Whole pan;
        Twips size, range, placed;
    };
    const Case cases[] = {
        {.what = "natural size, zoom text ignored", .pixels = {400, 300}, .text = "200%", .pan = {50, 50},
         .size = {6000, 4500}, .range = {0, 0}, .placed = {0, 0}},
        {.what = "200% doubles both sides", .pixels = {400, 300}, .zoom = true, .text = "200%", .pan = {50, 100},
         .size = {12000, 9000}, .range = {6000, 4500}, .placed = {-3000, -4500}},
        {.what = "leading blanks, decimals", .pixels = {400, 300}, .zoom = true, .text = " 150.5%", .pan = {100, 100},
         .size = {9030, 6772.5f}, .range = {1545, 1158.75f}, .placed = {-1545, -1158.75f}},
        {.what = "no number: zero size", .pixels = {400, 300}, .zoom = true, .text = "abc", .pan = {100, 100},
         .size = {0, 0}, .range = {0, 0}, .placed = {0, 0}},
        {.what = "negative: taken as 0", .pixels = {400, 300}, .zoom = true, .text = "-50%", .pan = {100, 100},
         .size = {0, 0}, .range = {0, 0}, .placed = {0, 0}},
        {.what = "narrower than 2/3 of the window: no horizontal range", .pixels = {500, 900}, .pan = {150, 10},
         .size = {7500, 13500}, .range = {0, 11250}, .placed = {0, -1125}},
        {.what = "pan beyond 100 pushes further", .pixels = {1000, 1000}, .text = "", .pan = {150, 210},
         .size = {15000, 15000}, .range = {10500, 13500}, .placed = {-15750, -28350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pictures v({{"pic.bmp", c.pixels.x, c.pixels.y}});
        Form1& f = v.t.form();
        f.AHO.setValue(c.zoom ? 1 : 0);
        f.Combo1.setText(c.text);  // as if picked from the list: no Change
        f.HScroll1.setValue(c.pan.x);
        f.VScroll1.setValue(c.pan.y);
        v.open(0);
        EXPECT_EQ(f.Image1.stretch(), c.zoom);
        EXPECT_FLOAT_EQ(f.Image1.width(), c.size.x);
        EXPECT_FLOAT_EQ(f.Image1.height(), c.size.y);
        EXPECT_FLOAT_EQ(v.t.state().PanRangeX, c.range.x);
        EXPECT_FLOAT_EQ(v.t.state().PanRangeY, c.range.y);
        EXPECT_FLOAT_EQ(f.Image1.left(), c.placed.x);
        EXPECT_FLOAT_EQ(f.Image1.top(), c.placed.y);
        EXPECT_FALSE(f.Picture1.visible());
        // The part a decoder hands over first is worked out from the viewport
        // before the picture is there: it places the picture as the window does.
        const ViewPlace place =
            Viewport{c.zoom, view::zoomFactor(c.text), c.pan.x, c.pan.y, 800 * kPx, 600 * kPx}.layOutPicture(
                naturalTwips(c.pixels.x, 1), naturalTwips(c.pixels.y, 1));
        EXPECT_FLOAT_EQ(place.width, f.Image1.width());
        EXPECT_FLOAT_EQ(place.height, f.Image1.height());
        EXPECT_FLOAT_EQ(place.rangeX, v.t.state().PanRangeX);
        EXPECT_FLOAT_EQ(place.rangeY, v.t.state().PanRangeY);
        EXPECT_FLOAT_EQ(place.left, f.Image1.left());
        EXPECT_FLOAT_EQ(place.top, f.Image1.top());
    }
}

TEST(ApplyZoom, EditingTheTextTwiceDoesNotCompound) {
    Pictures v({{"pic.bmp", 400, 300}});
    Form1& f = v.t.form();
    f.AHO.setValue(1);
    v.open(0);
    EXPECT_FLOAT_EQ(f.Image1.width(), 6000);  // "100%"
    f.Combo1.userEdit("150%");
    f.Combo1.userEdit("150%");
    EXPECT_FLOAT_EQ(f.Image1.width(), 9000);
    EXPECT_FLOAT_EQ(f.Image1.height(), 6750);
    f.AHO.setValue(0);
    f.Combo1.userEdit("150%");
    EXPECT_FALSE(f.Image1.stretch());
    EXPECT_FLOAT_EQ(f.Image1.width(), 6000);
}

TEST(ApplyZoom, AHugeZoomIsClampedToWhatCanBePlacedKeepingProportions) {
    for (const char* text : {"1e12%", "1e400%"}) {
        SCOPED_TRACE(text);
        Pictures v({{"pic.bmp", 400, 300}});
        Form1& f = v.t.form();
        f.AHO.setValue(1);
        f.Combo1.setText(text);
        f.HScroll1.setValue(150);
        f.VScroll1.setValue(210);
        v.open(0);
        EXPECT_FLOAT_EQ(f.Image1.width(), kMaxExtentTwips);
        EXPECT_FLOAT_EQ(f.Image1.height(), kMaxExtentTwips * 0.75f);
        for (float x : {v.t.state().PanRangeX, v.t.state().PanRangeY, f.Image1.left(), f.Image1.top()}) {
            EXPECT_TRUE(std::isfinite(x));
            EXPECT_LE(std::fabs(x), 1.5f * kMaxExtentTwips);
        }
        EXPECT_GT(v.t.state().PanRangeX, 0);
        EXPECT_FLOAT_EQ(f.Image1.left(), -kMaxExtentTwips);  // as far as the toolkit places
    }
}

TEST(ApplyZoom, ANewPictureKeepsThePanPercentages) {
    // b.bmp: 1.5 * 600 px * 15 - 10500 = 3000 twips of horizontal range.
    Pictures v({{"a.bmp", 100, 100}, {"b.bmp", 600, 100}}, 10500, 9000);
    Form1& f = v.t.form();
    v.open(0);
    f.HScroll1.setValue(50);
    EXPECT_FLOAT_EQ(f.Image1.left(), 0);  // a.bmp has no range
    v.open(1);
    EXPECT_FLOAT_EQ(v.t.state().PanRangeX, 3000);
    EXPECT_FLOAT_EQ(f.Image1.left(), -1500);
}

TEST(Resize, RangesWithoutTheFactorAndNoMove) {
    Pictures v({{"pic.bmp", 400, 300}});
    Form1& f = v.t.form();
    f.AHO.setValue(1);
    f.Combo1.setText("200%");
    f.HScroll1.setValue(50);
    f.VScroll1.setValue(100);
    v.open(0);  // 12000 x 9000, ranges 6000 x 4500
    ASSERT_FLOAT_EQ(f.Image1.left(), -3000);
    f.form.toolkitResized(10000, 8000);
    EXPECT_FLOAT_EQ(v.t.state().PanRangeX, 2000);
    EXPECT_FLOAT_EQ(v.t.state().PanRangeY, 1000);
    EXPECT_FLOAT_EQ(f.Image1.left(), -3000);  // not moved
    EXPECT_FLOAT_EQ(f.Image1.top(), -4500);
    EXPECT_FLOAT_EQ(f.Image1.width(), 12000);  // zoom kept
    EXPECT_TRUE(f.Picture1.visible());
    // The next pan bar change places with the resize's ranges.
    f.HScroll1.setValue(100);
    EXPECT_FLOAT_EQ(f.Image1.left(), -2000);
    EXPECT_FLOAT_EQ(f.Image1.top(), -4500);
    f.VScroll1.setValue(10);
    EXPECT_FLOAT_EQ(f.Image1.top(), -100);
    // A window larger than the picture: both ranges 0.
    f.form.toolkitResized(20000, 20000);
    EXPECT_FLOAT_EQ(v.t.state().PanRangeX, 0);
    EXPECT_FLOAT_EQ(v.t.state().PanRangeY, 0);
}

TEST(Back, RestoresTheStartLayoutAndKeepsTheZoom) {
    Pictures v({{"pic.bmp", 400, 300}});
    Form1& f = v.t.form();
    f.AHO.setValue(1);
    f.Combo1.setText("200%");
    f.HScroll1.setValue(50);
    f.VScroll1.setValue(100);
    v.open(0);
    f.Command1.click();
    EXPECT_EQ(f.HScroll1.value(), 0);
    EXPECT_EQ(f.VScroll1.value(), 0);
    EXPECT_FLOAT_EQ(f.Image1.left(), design::placeOf("Image1").left);  // beside the folder panel
    EXPECT_FLOAT_EQ(f.Image1.top(), 0);
    EXPECT_TRUE(f.Picture1.visible());
    EXPECT_FLOAT_EQ(f.Image1.width(), 12000);
    EXPECT_FLOAT_EQ(v.t.state().PanRangeX, 6000);
}
