// Every picture goes to the screen in its place: whatever an operation does
// to the picture view (a new picture, its size, its stretch, where it lies),
// the widget hears of it only once all of it is settled, so it never shows a
// picture where the one before it lay, or at a size or place on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

constexpr float kTwips = kTwipsPerPixel;

// The picture view as its widget sees it when told of a change.
struct Shown {
    PicturePtr picture;
    Bounds bounds;
    bool stretch = false;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    out << (s.picture ? std::to_string(s.picture->width()) + "x" + std::to_string(s.picture->height()) : "none");
    if (s.picture && s.picture->pixelRatio() != 1) out << "@" << s.picture->pixelRatio();
    return out << " at (" << s.bounds.left << ", " << s.bounds.top << ") " << s.bounds.width << " x "
               << s.bounds.height << (s.stretch ? " stretched" : "");
}

// A viewer in /p over a window of 800 x 600 logical pixels, its pan bars away
// from the corner (when `panned`) so that each picture has a place of its own. The ordered
// list holds the pictures in name order: a.bmp 400 x 300, big.jpg 4000 x 3000
// (in part first, as a baseline JPEG), c.bmp 1600 x 1200, d.bmp 300 x 900.
// Nothing is open yet; every change the picture view tells is heard.
struct Scene {
    explicit Scene(bool panned = true) {
        add("a.bmp", 400, 300);
        add("big.jpg", 4000, 3000);
        add("c.bmp", 1600, 1200);
        add("d.bmp", 300, 900);
        t.s.loader.decodesInPart(path("big.jpg"));
        t.s.files.setWorkingFolder("/p");
        t.s.readAheadBytes = 256u << 20;
        t.start(800 * kTwips, 600 * kTwips);
        f().FILE2.setItems(f().File1.items());
        if (panned) {
            f().HScroll1.setValue(50);
            f().VScroll1.setValue(100);
        }
        f().Image1.changed.connect([this](Prop p) {
            if (p == Prop::Picture || p == Prop::Geometry || p == Prop::Stretch) heard.push_back(now());
        });
    }
    void add(const std::string& name, int w, int h) {
        t.s.files.addFile(path(name));
        t.s.decoder.addPicture(path(name), w, h);
    }
    static std::string path(const std::string& name) { return "/p/" + name; }
    Form1& f() { return t.form(); }
    Shown now() {
        const PictureView& v = f().Image1;
        return {v.picture(), {v.left(), v.top(), v.width(), v.height()}, v.stretch()};
    }
    void press(Key key) { f().form.keyDown(code(key)); }
    TestViewer t;
    std::vector<Shown> heard;
};

struct Step {
    const char* what;
    std::function<void(Scene&)> run;
};

// Turning the zoom on: the picture stretched to 150 %.
void zoomIn(Scene& s) {
    s.f().Combo1.setText("150%");
    s.f().AHO.setValue(1);
    s.f().Combo1.userEdit("150%");
}

}  // namespace

TEST(EveryFrameInItsPlace, TheWidgetIsToldOfAPictureOnlyWhereItEndsUp) {
    // Each case runs its steps in order on a scene of its own; after every
    // step all the widget was told during it is the one settled state.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const auto hold = [](Scene& s) { s.t.s.loader.hold(); };
    const auto openFirst = [](Scene& s) { s.f().File1.setListIndex(0); };
    const auto openOrdered = [](int i) { return [i](Scene& s) { s.f().FILE2.setListIndex(i); }; };
    const auto release = [](const char* name) {
        return [name](Scene& s) { s.t.s.loader.release(Scene::path(name)); };
    };
    const auto releasePart = [](const char* name) {
        return [name](Scene& s) { s.t.s.loader.releasePart(Scene::path(name)); };
    };
    const auto key = [](Key k) { return [k](Scene& s) { s.press(k); }; };
    const Case cases[] = {
        {"the first open, decoded at once", {{"open a.bmp", openFirst}}},
        {"the first open, zoomed, the picture arriving later",
         {{"zoom", zoomIn}, {"hold", hold}, {"open a.bmp", openFirst}, {"a.bmp arrives", release("a.bmp")}}},
        {"steps to pictures read ahead and not",
         {{"open a.bmp", openOrdered(0)},
          {"next: big.jpg", key(Key::Pad0)},
          {"next: c.bmp", key(Key::Pad0)},
          {"back: big.jpg", key(Key::Pad1)},
          {"hold", hold},
          {"next: c.bmp", key(Key::Pad0)},
          {"next: d.bmp, not yet decoded", key(Key::Pad0)},
          {"d.bmp arrives", release("d.bmp")}}},
        {"a part, then the whole in its stead",
         {{"hold", hold},
          {"open big.jpg", openOrdered(1)},
          {"its part", releasePart("big.jpg")},
          {"its whole", release("big.jpg")}}},
        {"zoom and pan",
         {{"open c.bmp", openOrdered(2)},
          {"zoom", zoomIn},
          {"zoom out", [](Scene& s) { s.f().Combo1.userEdit("50%"); }},
          {"zoom off", [](Scene& s) {
               s.f().AHO.setValue(0);
               s.f().Combo1.userEdit("50%");
           }},
          {"pan right", key(Key::End)},
          {"pan down", key(Key::PageDown)},
          {"back to the start", [](Scene& s) { s.f().Command1.click(); }}}},
        {"a resize",
         {{"open c.bmp", openOrdered(2)},
          {"smaller", [](Scene& s) { s.f().form.toolkitResized(500 * kTwips, 400 * kTwips); }},
          {"pan", key(Key::Home)},
          {"larger", [](Scene& s) { s.f().form.toolkitResized(1200 * kTwips, 900 * kTwips); }}}},
        {"the slideshow",
         {{"start", [](Scene& s) { s.f().Command4.click(); }},
          {"a tick", [](Scene& s) { s.t.s.clock.advance(s.f().Timer4.interval()); }},
          {"another", [](Scene& s) { s.t.s.clock.advance(s.f().Timer4.interval()); }},
          {"zoom while it runs", zoomIn},
          {"and another", [](Scene& s) { s.t.s.clock.advance(s.f().Timer4.interval()); }}}},
        {"a denser screen",
         {{"open c.bmp", openOrdered(2)},
          {"ratio 2", [](Scene& s) { s.f().form.toolkitPixelRatio(2); }},
          {"zoom", zoomIn},
          {"ratio 1.5", [](Scene& s) { s.f().form.toolkitPixelRatio(1.5); }}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            s.heard.clear();
            step.run(s);
            const Shown settled = s.now();
            for (const Shown& told : s.heard) EXPECT_EQ(told, settled);
        }
    }
}

// What a first open used to put on the screen first: the picture where the
// start-up picture lay, beside the folder panel. Now the widget hears of it
// once, in the corner where the pan bars put it.
TEST(EveryFrameInItsPlace, AFirstOpenGoesToTheScreenOnceInTheCorner) {
    Scene s(false);
    const Shown startup = s.now();
    ASSERT_GT(startup.bounds.left, 0);  // beside the folder panel
    s.f().File1.setListIndex(0);
    ASSERT_FALSE(s.heard.empty());
    for (const Shown& told : s.heard) {
        EXPECT_NE(told.picture, startup.picture);
        EXPECT_FLOAT_EQ(told.bounds.left, 0);
        EXPECT_FLOAT_EQ(told.bounds.top, 0);
        EXPECT_FLOAT_EQ(told.bounds.width, 400 * kTwips);
    }
}

// A hold makes its changes one: nothing is told while it lives, then each
// property that differs from before once, and nothing of one that came back.
TEST(PictureViewHold, TellsEachChangedPropertyOnceWhenTheLastHoldEnds) {
    PictureView v("v", nullptr);
    const auto first = std::make_shared<test::SolidPicture>(40, 30);
    const auto second = std::make_shared<test::SolidPicture>(80, 60);
    v.setPicture(first);
    std::vector<Prop> heard;
    v.changed.connect([&](Prop p) { heard.push_back(p); });
    {
        const PictureView::Hold outer(v);
        {
            const PictureView::Hold inner(v);
            v.setPicture(second);
            v.setLeft(300);
            v.setStretch(true);
            v.setStretch(false);  // back as it was
            v.setAccessibleName("b");  // not held
        }
        EXPECT_EQ(heard, std::vector<Prop>{Prop::Name});
        v.setTop(45);
    }
    EXPECT_EQ(heard, (std::vector<Prop>{Prop::Name, Prop::Geometry, Prop::Picture}));
    heard.clear();
    {
        const PictureView::Hold nothing(v);
        v.setLeft(0);
        v.setLeft(300);
    }
    EXPECT_TRUE(heard.empty());
    v.setTop(0);  // told at once again
    EXPECT_EQ(heard, std::vector<Prop>{Prop::Geometry});
}
