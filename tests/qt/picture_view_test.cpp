// The picture view's widget: only the part inside its parent is a widget,
// painted straight from the decoded image with the matching offset and scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <memory>
#include <ostream>

#include "platform/qt/qt_picture.h"
#include "platform/qt/qt_widgets.h"
#include "support/fakes.h"

// Readable rectangles in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

using namespace plix;
using plix::qt::PictureWidget;

namespace {

// Every pixel different: red from x, green from y.
QImage ramp(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 3 % 256, y * 3 % 256, (x + y) % 256));
    return img;
}

class PictureWidgetTest : public ::testing::Test {
protected:
    PictureWidgetTest() {
        parent_.resize(200, 100);
        parent_.show();  // a shown parent tells its size changes at once
        view_ = new PictureWidget(&parent_);
        view_->setPicture(std::make_shared<qt::QtPicture>(picture_));
    }
    QImage shown() { return view_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QImage picture_ = ramp(80, 60);
    QWidget parent_;
    PictureWidget* view_;
};

}  // namespace

TEST_F(PictureWidgetTest, NaturalSizeIsDrawnWithTheOffsetOfTheHiddenPart) {
    view_->setFullRect({-5, -7, 80, 60});
    EXPECT_EQ(view_->geometry(), QRect(0, 0, 75, 53));
    const QImage got = shown();
    ASSERT_EQ(got.size(), QSize(75, 53));
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), picture_.pixel(x + 5, y + 7)) << x << "," << y;
}

TEST_F(PictureWidgetTest, StretchedScalesTheExposedPartOnly) {
    view_->setStretch(true);
    view_->setFullRect({-40, -20, 320, 240});  // four times the picture
    EXPECT_EQ(view_->geometry(), QRect(0, 0, 200, 100));
    const QImage got = shown();
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), picture_.pixel((x + 40) / 4, (y + 20) / 4)) << x << "," << y;
}

TEST_F(PictureWidgetTest, AHugeViewStaysTheSizeOfItsParent) {
    // 2^24 pixels square: drawn without a widget, backing store or copy that large.
    view_->setStretch(true);
    const int huge = 1 << 24;
    view_->setFullRect({-huge / 2, -huge / 4, huge, huge});
    EXPECT_EQ(view_->geometry(), QRect(0, 0, 200, 100));
    const QImage got = shown();
    EXPECT_EQ(got.pixel(0, 0), picture_.pixel(40, 15));  // half way across, a quarter down

    parent_.resize(300, 250);  // the parent grows: so does the visible part
    EXPECT_EQ(view_->geometry(), QRect(0, 0, 300, 250));
}

TEST_F(PictureWidgetTest, OutsideTheParentNothingIsLeft) {
    view_->setFullRect({250, 10, 80, 60});
    EXPECT_TRUE(view_->geometry().isEmpty());
    view_->setFullRect({150, 70, 80, 60});  // partly back in
    EXPECT_EQ(view_->geometry(), QRect(150, 70, 50, 30));
    EXPECT_EQ(shown().pixel(0, 0), picture_.pixel(0, 0));
}

TEST_F(PictureWidgetTest, OtherPicturesAreDrawnFromTheirPixels) {
    view_->setPicture(std::make_shared<test::SolidPicture>(30, 20, 0xFF336699u));
    view_->setFullRect({10, 10, 30, 20});
    EXPECT_TRUE(view_->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(shown().pixel(29, 19), 0xFF336699u);
}
