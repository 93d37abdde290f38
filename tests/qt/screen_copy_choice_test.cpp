// The picture view's choice of what goes to the screen from the picture's own
// memory, over a transport that keeps what it was given in front of the
// window (as on Wayland): only a picture shown pixel for pixel goes there,
// around what lies over it, and it follows every change of the view and of
// the controls over it, or is taken back for the painter to draw instead.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "qt/decode/qt_picture.h"
#include "qt/widgets/qt_screen_copy.h"
#include "qt/widgets/qt_widgets.h"

using namespace plix;
using plix::qt::PictureWidget;

namespace {

QImage ramp(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 3 % 256, y * 3 % 256, (x + y) % 256));
    return img;
}

// Takes every put, at the ratio given, and keeps it in front.
class FrontScreen : public qt::ScreenCopy {
public:
    imaging::PixelPool::Forgotten forgotten() override { return nullptr; }
    int ratio(const QWidget&) const override { return ratio_; }
    bool put(QWidget&, const PicturePtr& picture, QPoint corner, const QRegion& region, bool painting) override {
        puts.push_back({picture, corner, region, painting});
        shown = region;
        return true;
    }
    bool staysInFront() const override { return true; }
    void withdraw(QWidget&) override {
        ++withdrawn;
        shown = QRegion();
    }
    std::size_t held() const override { return 0; }
    void settle() override {}

    struct Put {
        PicturePtr picture;
        QPoint corner;
        QRegion region;
        bool painting;
    };
    std::vector<Put> puts;
    QRegion shown;  // in front of the window now
    int withdrawn = 0;
    int ratio_ = 1;
};

class ScreenCopyChoiceTest : public ::testing::Test {
public:
    ScreenCopyChoiceTest() {
        parent_.resize(200, 100);
        parent_.show();
        view_ = new PictureWidget(&parent_, &screen_);
        view_->setGeometry(0, 0, 200, 100);
        view_->setFullRect({0, 0, 80, 60});
        view_->show();
    }
    void SetUp() override { ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_)); }
    std::unique_ptr<QWidget> control(QRect at) {
        auto c = std::make_unique<QWidget>(&parent_);
        c->setGeometry(at);
        c->setAutoFillBackground(true);
        c->show();
        c->raise();
        return c;
    }

    FrontScreen screen_;
    QWidget parent_;
    PictureWidget* view_;
    std::unique_ptr<QWidget> cover_;
    PicturePtr picture_ = std::make_shared<qt::QtPicture>(ramp(80, 60));
};

}  // namespace

TEST_F(ScreenCopyChoiceTest, APicturePixelForPixelGoesToTheScreenAroundTheControlsOverIt) {
    const auto panel = control({50, 0, 150, 20});
    view_->setPicture(picture_);
    ASSERT_EQ(screen_.puts.size(), 1u);
    EXPECT_EQ(screen_.puts[0].picture, picture_);
    EXPECT_EQ(screen_.puts[0].corner, QPoint(0, 0));
    EXPECT_EQ(screen_.puts[0].region, QRegion(0, 0, 80, 60) - QRegion(50, 0, 150, 20));
    EXPECT_FALSE(screen_.puts[0].painting) << "nothing else of the view to paint";
}

// A control shown, moved or hidden over the picture changes what goes to the
// screen at once, before the window paints the control: the picture in front
// never covers it. What is put then shows with the window's paint of the
// control, not in a frame before it, where the control's place would show
// what the window held there before.
TEST_F(ScreenCopyChoiceTest, AControlShownOverThePictureIsLeftOutOfWhatGoesToTheScreen) {
    view_->setPicture(picture_);
    ASSERT_EQ(screen_.shown, QRegion(0, 0, 80, 60));
    std::unique_ptr<QWidget> badge;
    const struct {
        const char* name;
        std::function<void()> change;
        QRegion shown;
    } cases[] = {
        {"shown", [&] { badge = control({0, 0, 30, 10}); }, QRegion(0, 0, 80, 60) - QRegion(0, 0, 30, 10)},
        {"moved", [&] { badge->move(10, 40); }, QRegion(0, 0, 80, 60) - QRegion(10, 40, 30, 10)},
        {"resized", [&] { badge->resize(20, 20); }, QRegion(0, 0, 80, 60) - QRegion(10, 40, 20, 20)},
        {"hidden", [&] { badge->hide(); }, QRegion(0, 0, 80, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = screen_.puts.size();
        c.change();
        EXPECT_EQ(screen_.shown, c.shown);
        ASSERT_GT(screen_.puts.size(), before);
        EXPECT_TRUE(screen_.puts.back().painting) << "shown before the window paints the control";
    }
    // The next picture alone, nothing over it changing: at once.
    view_->setPicture(std::make_shared<qt::QtPicture>(ramp(80, 60)));
    EXPECT_EQ(screen_.shown, QRegion(0, 0, 80, 60));
    EXPECT_FALSE(screen_.puts.back().painting);
}

// What cannot go pixel for pixel is taken back, and the painter draws it.
TEST_F(ScreenCopyChoiceTest, WhatCannotGoPixelForPixelIsTakenBackForThePainter) {
    struct Case {
        const char* name;
        std::function<void(ScreenCopyChoiceTest&)> change;
        std::function<void(ScreenCopyChoiceTest&)> undo;
    };
    const std::vector<Case> cases = {
        {"stretched to twice its size",
         [](auto& t) {
             t.view_->setFullRect({0, 0, 160, 120});
             t.view_->setStretch(true);
         },
         [](auto& t) {
             t.view_->setStretch(false);
             t.view_->setFullRect({0, 0, 80, 60});
         }},
        {"zoomed", [](auto& t) { t.view_->setPicture(std::make_shared<qt::QtPicture>(ramp(40, 30))); t.view_->setStretch(true); },
         [](auto& t) { t.view_->setStretch(false); t.view_->setPicture(t.picture_); }},
        {"with see-through pixels",
         [](auto& t) {
             QImage clear(80, 60, QImage::Format_ARGB32_Premultiplied);
             clear.fill(0x80000000u);
             t.view_->setPicture(std::make_shared<qt::QtPicture>(clear));
         },
         [](auto& t) { t.view_->setPicture(t.picture_); }},
        {"at a ratio the screen does not show whole", [](auto& t) { t.screen_.ratio_ = 0; t.view_->setStretch(true); t.view_->setStretch(false); },
         [](auto& t) { t.screen_.ratio_ = 1; t.view_->setPicture(nullptr); t.view_->setPicture(t.picture_); }},
        {"hidden", [](auto& t) { t.view_->hide(); }, [](auto& t) { t.view_->show(); t.view_->setPicture(nullptr); t.view_->setPicture(t.picture_); }},
        {"under a control over all of it", [](auto& t) { t.cover_ = t.control({0, 0, 200, 100}); },
         [](auto& t) { t.cover_.reset(); }},
    };
    view_->setPicture(picture_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(screen_.shown, QRegion(0, 0, 80, 60));
        const int withdrawn = screen_.withdrawn;
        c.change(*this);
        EXPECT_EQ(screen_.withdrawn, withdrawn + 1);
        EXPECT_TRUE(screen_.shown.isEmpty());
        c.undo(*this);
    }
}
