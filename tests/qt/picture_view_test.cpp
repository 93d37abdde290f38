// The picture view's widget: only the part inside its parent is a widget,
// painted straight from the decoded image with the matching offset and scale,
// in device pixels; and the pictures it gets from the decoder for the screen.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <ostream>

#include "controls/controls.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "qt/decode/qt_picture.h"
#include "qt/widgets/qt_widgets.h"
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
    // A panel above the picture's top-right corner, as the control panel.
    std::unique_ptr<QWidget> coveringPanel() {
        auto panel = std::make_unique<QWidget>(&parent_);
        panel->setGeometry(150, 0, 50, 40);
        panel->setAutoFillBackground(true);
        panel->show();
        panel->raise();
        return panel;
    }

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

TEST_F(PictureWidgetTest, EnlargedPixelsLineUpAtEveryOffset) {
    // Whole and other factors, the hidden part not a whole number of
    // enlarged pixels, and a picture wider than its view.
    struct Case {
        QRect full;  // of the 80 x 60 picture
    };
    const Case cases[] = {
        {{-5, -7, 240, 180}},  // 3 x 3
        {{-1, -2, 160, 240}},  // 2 x 4
        {{-13, 0, 400, 120}},  // 5 x 2
        {{-3, -3, 200, 150}},  // 2.5 x 2.5
    };
    view_->setStretch(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.full.x() << "," << c.full.y() << " " << c.full.width() << "x"
                                          << c.full.height());
        view_->setFullRect(c.full);
        const QImage got = shown();
        const QPoint offset = -c.full.topLeft();
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const int px = (x + offset.x()) * picture_.width() / c.full.width();
                const int py = (y + offset.y()) * picture_.height() / c.full.height();
                ASSERT_EQ(got.pixel(x, y), picture_.pixel(px, py)) << x << "," << y;
            }
    }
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

TEST(PictureDeviceRect, EachPicturePixelCoversWholeDevicePixels) {
    // Where the picture lies in device pixels of its widget: at its pixel size
    // when it carries the screen's ratio, enlarged with the design when it does
    // not, stretched to its place, its corner on a device pixel, and within a
    // logical pixel's rounding of a whole multiple of its pixels, that multiple.
    struct Case {
        const char* what;
        QSize pixels;
        double pictureRatio;
        QRect full;
        QPoint offset;
        bool stretch;
        double ratio;
        QRectF want;
    };
    const Case cases[] = {
        {"96 dpi, natural size", {80, 60}, 1, {0, 0, 80, 60}, {5, 7}, false, 1, {-5, -7, 80, 60}},
        {"ratio 2, a picture from a file", {80, 60}, 2, {0, 0, 40, 30}, {5, 7}, false, 2, {-10, -14, 80, 60}},
        {"ratio 2, a built-in picture", {80, 60}, 1, {0, 0, 80, 60}, {0, 0}, false, 2, {0, 0, 160, 120}},
        {"ratio 1.5, odd sizes", {301, 151}, 1.5, {0, 0, 201, 101}, {3, 0}, false, 1.5, {-5, 0, 301, 151}},
        {"ratio 1.5, zoomed to 100 %: not 301.5 wide", {301, 151}, 1.5, {0, 0, 201, 101}, {0, 1}, true, 1.5,
         {0, -2, 301, 151}},
        {"ratio 1.25, 400 %", {100, 50}, 1.25, {0, 0, 320, 160}, {0, 0}, true, 1.25, {0, 0, 400, 200}},
        {"ratio 2, 150 %: scaled as it is", {100, 50}, 2, {0, 0, 75, 38}, {0, 0}, true, 2, {0, 0, 150, 76}},
        {"96 dpi, 50 %", {80, 60}, 1, {0, 0, 40, 30}, {0, 0}, true, 1, {0, 0, 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF got = qt::pictureDeviceRect(c.pixels, c.pictureRatio, c.full, c.offset, c.stretch, c.ratio);
        EXPECT_DOUBLE_EQ(got.x(), c.want.x());
        EXPECT_DOUBLE_EQ(got.y(), c.want.y());
        EXPECT_DOUBLE_EQ(got.width(), c.want.width());
        EXPECT_DOUBLE_EQ(got.height(), c.want.height());
    }
}

namespace {

// Counts a widget's paint events and the area they asked for.
struct PaintWatch : QObject {
    int paints = 0;
    QRegion asked;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            asked += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};

}  // namespace

TEST_F(PictureWidgetTest, APanScrollsWhatIsDrawnAndPaintsOnlyTheStripUncovered) {
    const std::unique_ptr<QWidget> panelOwned = coveringPanel();
    QWidget& panel = *panelOwned;
    view_->show();
    view_->setStretch(true);
    view_->setFullRect({-40, -20, 320, 240});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    QCoreApplication::processEvents();  // everything painted once
    PaintWatch picturePaints, panelPaints;
    view_->installEventFilter(&picturePaints);
    panel.installEventFilter(&panelPaints);

    view_->setFullRect({-48, -20, 320, 240});  // 8 pixels further right into the picture
    QCoreApplication::processEvents();
    EXPECT_EQ(panelPaints.paints, 0);
    EXPECT_EQ(picturePaints.asked, QRegion(142, 0, 8, 40) + QRegion(192, 40, 8, 60));
    // What the window holds: the picture at its new place wherever no panel is.
    const auto* store = dynamic_cast<const QImage*>(parent_.backingStore()->paintDevice());
    ASSERT_NE(store, nullptr);
    const QImage window = store->convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (!panel.geometry().contains(x, y)) {
                ASSERT_EQ(window.pixel(x, y), picture_.pixel((x + 48) / 4, (y + 20) / 4)) << x << "," << y;
            }
}

TEST_F(PictureWidgetTest, ANewPictureIsPaintedOnlyWhereItCanBeSeen) {
    const std::unique_ptr<QWidget> panelOwned = coveringPanel();
    QWidget& panel = *panelOwned;
    view_->show();
    view_->setFullRect({0, 0, 200, 100});
    view_->setStretch(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    QCoreApplication::processEvents();  // everything painted once
    PaintWatch picturePaints, panelPaints;
    view_->installEventFilter(&picturePaints);
    panel.installEventFilter(&panelPaints);

    view_->setPicture(std::make_shared<qt::QtPicture>(ramp(50, 25)));
    QCoreApplication::processEvents();
    EXPECT_EQ(panelPaints.paints, 0);
    EXPECT_EQ(picturePaints.asked, QRegion(0, 0, 200, 100) - QRegion(150, 0, 50, 40));
}

// A step shows a neighbour known by its first part: the picture fills what it
// does not know yet with the window's background itself, so the window does
// not paint under it first (a whole window's worth of pixels more per step).
TEST_F(PictureWidgetTest, APictureKnownInPartPaintsTheWholeViewAlone) {
    view_->show();
    view_->setFullRect({10, 20, 80, 60});  // at its natural size
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    QCoreApplication::processEvents();  // everything painted once
    PaintWatch windowPaints;
    parent_.installEventFilter(&windowPaints);

    const QImage other = ramp(80, 60).mirrored(true, true);
    const QRect known(0, 0, 80, 30);  // the top half
    view_->setPicture(std::make_shared<qt::QtPicture>(other.copy(known), other.size(), known));
    QCoreApplication::processEvents();
    EXPECT_EQ(windowPaints.paints, 0);
    const auto* store = dynamic_cast<const QImage*>(parent_.backingStore()->paintDevice());
    ASSERT_NE(store, nullptr);
    const QImage window = store->convertToFormat(QImage::Format_RGB32);
    const QRgb background = parent_.palette().color(parent_.backgroundRole()).rgb();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(window.pixel(x + 10, y + 20), y < 30 ? other.pixel(x, y) : background) << x << "," << y;
}

// A picture that takes another ratio (the screen's changed) keeps its pixels
// and is drawn as a picture of them decoded at that ratio is: here at half
// its size, smoothed.
TEST_F(PictureWidgetTest, APictureAtAnotherRatioIsDrawnAsOneDecodedAtIt) {
    QImage atTwo = picture_.copy();
    atTwo.setDevicePixelRatio(2);
    view_->setFullRect({0, 0, 40, 30});
    view_->setPicture(std::make_shared<qt::QtPicture>(atTwo));
    const QImage expected = shown();
    const auto decoded = std::make_shared<qt::QtPicture>(picture_);
    view_->setPicture(withPixelRatio(decoded, 2.0));
    EXPECT_EQ(shown(), expected);
    view_->setPicture(withPixelRatio(withPixelRatio(decoded, 2.0), 1.0));  // back to the picture itself
    EXPECT_NE(shown(), expected);
    EXPECT_EQ(withPixelRatio(withPixelRatio(decoded, 2.0), 1.0), decoded);
}

TEST(DecodedForTheScreen, PicturesFromFilesCarryTheScreensRatioTheBuiltInOnesDoNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("p.bmp");
    ASSERT_TRUE(ramp(20, 10).save(path, "BMP"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    plix::MemoryBudget budget(plix::kReadAheadBytes);

    qt::QtDecoder decoder(64, budget, 2.0);
    const DecodeResult fromFile = decoder.decodeFile(path.toStdString());
    const DecodeResult fromBytes =
        decoder.decodeBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
    ASSERT_EQ(fromFile.state, DecodeState::Loaded);
    ASSERT_EQ(fromBytes.state, DecodeState::Loaded);
    EXPECT_EQ(fromFile.picture->width(), 20);  // its pixels stay as they are
    EXPECT_DOUBLE_EQ(fromFile.picture->pixelRatio(), 2.0);
    EXPECT_DOUBLE_EQ(fromBytes.picture->pixelRatio(), 1.0);

    PictureView view("v", nullptr);
    view.setPicture(fromFile.picture);
    EXPECT_FLOAT_EQ(view.width(), 10 * kTwipsPerPixel);
    view.setPicture(fromBytes.picture);
    EXPECT_FLOAT_EQ(view.width(), 20 * kTwipsPerPixel);

    // The screen's ratio changes: the files decoded from then on take it.
    decoder.setPixelRatio(3.0);
    EXPECT_DOUBLE_EQ(decoder.decodeFile(path.toStdString()).picture->pixelRatio(), 3.0);
    EXPECT_DOUBLE_EQ(decoder.decodeBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                         std::size_t(bytes.size())).picture->pixelRatio(), 1.0);
}

// A partial picture is drawn where it is known, at its place in the
// whole picture; the rest shows the window's background, never the picture
// that was there before. The whole picture then takes its place.
TEST_F(PictureWidgetTest, APictureKnownInPartShowsItsKnownPixelsAndNothingStale) {
    view_->setFullRect({-4, -2, 160, 120});  // twice the size
    view_->setStretch(true);
    const QImage before = shown();
    const QImage other = ramp(80, 60).mirrored(true, true);
    const QRect known(10, 5, 30, 20);
    view_->setPicture(std::make_shared<qt::QtPicture>(other.copy(known), other.size(), known));
    const QImage got = shown();
    const QRgb background = parent_.palette().color(parent_.backgroundRole()).rgb();
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QPoint at((x + 4) / 2, (y + 2) / 2);
            if (known.contains(at))
                ASSERT_EQ(got.pixel(x, y), other.pixel(at)) << x << "," << y;
            else
                ASSERT_EQ(got.pixel(x, y), background) << x << "," << y;
        }
    ASSERT_NE(before.pixel(0, 0), background);
    view_->setPicture(std::make_shared<qt::QtPicture>(other));
    const QImage whole = shown();
    EXPECT_EQ(whole.pixel(0, 0), other.pixel(2, 1));
    EXPECT_EQ(whole.pixel(30, 20), other.pixel(17, 11));
}
