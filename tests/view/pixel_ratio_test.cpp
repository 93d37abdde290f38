// The screen's pixel ratio changing while the viewer runs (the window went to
// another screen, or its screen's scale changed): what is held keeps its
// pixels and takes the new ratio without a decode where they stay right, a
// part shown first is decoded again at the new ratio, and the picture on show
// is laid out again at its new natural size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

constexpr float kTwips = kTwipsPerPixel;

// A viewer in /p over a window of 800 x 600 logical pixels. Its pictures:
// big.jpg of 4000 x 3000 decodes in part, as a baseline JPEG does; a.bmp,
// c.bmp and d.bmp of 400 x 300 and more whole. The ordered list holds them in
// name order; nothing is open yet.
struct Scene {
    explicit Scene(std::size_t budget = 0) {
        t.s.files.addFolder("/q");
        add("a.bmp", 400, 300);
        add("big.jpg", 4000, 3000);
        add("c.bmp", 420, 300);
        add("d.bmp", 440, 300);
        t.s.loader.decodesInPart(path("big.jpg"));
        t.s.files.setWorkingFolder("/p");
        t.s.readAheadBytes = budget;
        t.start(800 * kTwips, 600 * kTwips);
        f().FILE2.setItems(f().File1.items());
    }
    void add(const std::string& name, int w, int h) {
        t.s.files.addFile(path(name));
        t.s.decoder.addPicture(path(name), w, h);
    }
    static std::string path(const std::string& name) { return "/p/" + name; }
    Form1& f() { return t.form(); }
    PictureStore& store() { return t.viewer().shown.store(); }
    void open(const std::string& name) {
        const auto& items = f().FILE2.items();
        f().FILE2.setListIndex(static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin()));
    }
    void ratio(double r) { f().form.toolkitPixelRatio(r); }
    long loadsOf(const std::string& name) const {
        return std::count(t.s.loader.started.begin(), t.s.loader.started.end(), path(name));
    }
    long partsOnlyOf(const std::string& name) const {
        return std::count(t.s.loader.partsOnly.begin(), t.s.loader.partsOnly.end(), path(name));
    }
    const PicturePtr& shown() { return f().Image1.picture(); }
    TestViewer t;
};

// The part of big.jpg that a window of 800 x 600 logical pixels shows at the ratio.
PixelRect screenful(double ratio) {
    return {0, 0, static_cast<int>(800 * ratio), static_cast<int>(600 * ratio)};
}

// A whole picture on show keeps its pixels: it takes the new ratio, its
// natural size (and so the zoom and the pan ranges) follows, and nothing is
// decoded again. The same ratio again changes nothing at all.
TEST(PixelRatioChange, AWholePictureOnShowIsLaidOutAgainWithoutADecode) {
    struct Case {
        const char* what;
        double from, to;
        const char* zoom;  // nullptr: at its natural size
        float width;       // Image1's, in logical pixels, afterwards
    };
    const Case cases[] = {
        {"onto a screen of twice the density", 1, 2, nullptr, 200},
        {"back onto one of the usual density", 2, 1, nullptr, 400},
        {"zoomed to 300 %", 1, 2, "300%", 600},
        {"at a scale of one and a half", 1, 1.5, nullptr, 400 / 1.5f},
        {"to the ratio it has", 2, 2, nullptr, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.ratio(c.from);
        if (c.zoom) {
            s.f().AHO.setValue(1);
            s.f().Combo1.userEdit(c.zoom);
        }
        s.open("a.bmp");
        const PicturePtr before = s.shown();
        ASSERT_TRUE(before);
        ASSERT_DOUBLE_EQ(before->pixelRatio(), c.from);
        s.f().Picture1.setVisible(true);  // the folder panel, as a resize of the window shows it
        int notified = 0;
        s.f().form.PixelRatioChange.connect([&notified] { ++notified; });
        s.ratio(c.to);

        EXPECT_TRUE(s.f().Picture1.visible());
        EXPECT_EQ(notified, c.from == c.to ? 0 : 1);
        EXPECT_EQ(s.loadsOf("a.bmp"), 1);
        const PicturePtr& after = s.shown();
        if (c.from == c.to) {
            EXPECT_EQ(after, before);
        }
        EXPECT_DOUBLE_EQ(after->pixelRatio(), c.to);
        EXPECT_EQ(&after->pixelsOf(), &before->pixelsOf());  // the same pixels, not a copy
        EXPECT_EQ(after, s.store().picture(Scene::path("a.bmp")));
        EXPECT_FLOAT_EQ(s.f().Image1.width(), c.width * kTwips);
        EXPECT_FLOAT_EQ(s.f().Image1.height(), c.width * 0.75f * kTwips);
        EXPECT_FLOAT_EQ(s.t.state().PanRangeX, std::max(0.0f, 1.5f * c.width - 800) * kTwips);
        // The next file decodes at the new ratio.
        s.open("c.bmp");
        EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), c.to);
    }
}

// The first part of a large JPEG on show covers the window at the ratio it
// was decoded at: at another it is decoded again (and the whole after it),
// the old part shown meanwhile at the new ratio, where its pixels lie right.
TEST(PixelRatioChange, AFirstPartOnShowIsDecodedAgainAtTheNewRatio) {
    Scene s;
    s.t.s.loader.hold();
    s.open("big.jpg");
    s.t.s.loader.releasePart(Scene::path("big.jpg"));
    const PicturePtr part = s.shown();
    ASSERT_FALSE(isWhole(*part));
    ASSERT_TRUE(part->known().contains(screenful(1)));
    ASSERT_FALSE(part->known().contains(screenful(2)));

    s.ratio(2);
    EXPECT_EQ(s.t.s.loader.cancelled, std::vector<std::string>{Scene::path("big.jpg")});
    EXPECT_EQ(s.loadsOf("big.jpg"), 2);
    EXPECT_EQ(s.t.s.loader.pending(), std::vector<std::string>{Scene::path("big.jpg")});
    EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
    EXPECT_EQ(s.shown()->known(), part->known());
    EXPECT_FLOAT_EQ(s.f().Image1.width(), 2000 * kTwips);

    s.t.s.loader.releasePart(Scene::path("big.jpg"));
    EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
    EXPECT_FALSE(isWhole(*s.shown()));
    EXPECT_TRUE(s.shown()->known().contains(screenful(2)));
    s.t.s.loader.release(Scene::path("big.jpg"));
    EXPECT_TRUE(isWhole(*s.shown()));
    EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
    EXPECT_FLOAT_EQ(s.f().Image1.width(), 2000 * kTwips);
    EXPECT_EQ(s.loadsOf("big.jpg"), 2);
}

// A decode of the picture on show that began before the change and has
// handed nothing over goes on: its whole takes the new ratio as it comes,
// and a part it hands over at the old ratio is never shown, the file decoded
// again for the part at the new one.
TEST(PixelRatioChange, ADecodeUnderWayGoesOnAndWhatItBringsAtTheOldRatioIsNeverShownSo) {
    {
        SCOPED_TRACE("a whole picture");
        Scene s;
        s.t.s.loader.hold();
        s.open("a.bmp");
        s.ratio(2);
        EXPECT_TRUE(s.t.s.loader.cancelled.empty());
        s.t.s.loader.release(Scene::path("a.bmp"));
        EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
        EXPECT_FLOAT_EQ(s.f().Image1.width(), 200 * kTwips);
        EXPECT_EQ(s.loadsOf("a.bmp"), 1);
    }
    {
        SCOPED_TRACE("a partial picture");
        Scene s;
        s.t.s.loader.hold();
        s.open("big.jpg");
        const PicturePtr before = s.shown();  // the start-up picture
        s.ratio(2);
        EXPECT_EQ(s.loadsOf("big.jpg"), 1);
        s.t.s.loader.releasePart(Scene::path("big.jpg"));
        EXPECT_EQ(s.shown(), before);
        EXPECT_EQ(s.loadsOf("big.jpg"), 2);
        s.t.s.loader.releasePart(Scene::path("big.jpg"));
        EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
        EXPECT_TRUE(s.shown()->known().contains(screenful(2)));
        s.t.s.loader.release(Scene::path("big.jpg"));
        EXPECT_TRUE(isWhole(*s.shown()));
        EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
    }
}

// What is read ahead follows: a neighbour held by its first part is read
// ahead again at the new ratio, one held whole takes the new ratio as it is.
TEST(PixelRatioChange, TheReadAheadFollows) {
    Scene s(std::size_t(512) << 20);
    s.open("a.bmp");  // big.jpg and c.bmp ahead
    const PicturePtr c = s.store().picture(Scene::path("c.bmp"));
    ASSERT_TRUE(c && isWhole(*c));
    ASSERT_EQ(s.partsOnlyOf("big.jpg"), 1);

    s.ratio(2);
    EXPECT_EQ(s.loadsOf("a.bmp"), 1);
    EXPECT_EQ(s.loadsOf("c.bmp"), 1);
    const PicturePtr heldC = s.store().picture(Scene::path("c.bmp"));
    EXPECT_DOUBLE_EQ(heldC->pixelRatio(), 2);
    EXPECT_EQ(&heldC->pixelsOf(), &c->pixelsOf());
    EXPECT_EQ(s.partsOnlyOf("big.jpg"), 2);
    const PicturePtr big = s.store().picture(Scene::path("big.jpg"));
    ASSERT_TRUE(big);
    EXPECT_DOUBLE_EQ(big->pixelRatio(), 2);
    EXPECT_TRUE(big->known().contains(screenful(2)));
    EXPECT_EQ(s.t.viewer().services.budget.heldBy(PictureStore::kHolder), s.store().aheadBytes());

    // The neighbour opened: its part, then the rest, at the new ratio.
    s.open("big.jpg");
    EXPECT_TRUE(isWhole(*s.shown()));
    EXPECT_DOUBLE_EQ(s.shown()->pixelRatio(), 2);
}

}  // namespace
