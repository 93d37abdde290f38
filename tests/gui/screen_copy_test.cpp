// The picture view on a real X server, its pictures put on the screen from
// their own memory: what the screen shows is read back from the server.
// Run by screen_copy_test.sh under its own Xvfb.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWindow>
#include <qguiapplication_platform.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "imaging/pixel_pool.h"
#include "imaging/pixels.h"
#include "qt/decode/qt_picture.h"
#include "qt/decode/qt_pictures.h"
#include "qt/x11/qt_x_screen_copy.h"
#include "qt/widgets/qt_widgets.h"

using plix::PicturePtr;
using plix::imaging::PixelPool;
using plix::imaging::Pixels;
using plix::qt::PictureWidget;
using plix::qt::ScreenCopy;
using plix::qt::XScreenCopy;

namespace {

constexpr int kWidth = 400, kHeight = 300;
const QRect kLabel(20, 30, 120, 40);  // an opaque control over the picture
constexpr QRgb kLabelColour = 0xFF102030;

QApplication& app() {
    static int argc = 1;
    static char name[] = "screen_copy_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // lives to the end of the process
    return *a;
}

// A picture whose every pixel tells where it is and which picture it is of.
QRgb tint(int which, int x, int y) { return 0xFF000000u | QRgb(which * 60) << 16 | QRgb(x % 256) << 8 | QRgb(y % 256); }

void fill(QImage& image, int which) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, tint(which, x, y));
}

// A picture decoded into the shared pool, as the decoder makes them.
PicturePtr pooledPicture(PixelPool& pool, int which, bool opaque = true) {
    Pixels pixels;
    pixels.width = 800;  // above the pool's smallest block: one of its files
    pixels.height = 600;
    pixels.opaque = opaque;
    pixels.memory = pool.take(pixels.bytes(), false);
    if (!pixels.memory) return nullptr;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) pixels.row(y)[x] = opaque ? tint(which, x, y) : 0x80000000u;
    return plix::qt::QtPictures().picture(std::move(pixels), 1.0);
}

// A picture in Qt's own memory.
PicturePtr ownPicture(int which) {
    QImage image(800, 600, QImage::Format_RGB32);
    fill(image, which);
    return std::make_shared<plix::qt::QtPicture>(std::move(image));
}

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        app().processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class ScreenCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        screen_ = XScreenCopy::open();
        ASSERT_TRUE(screen_) << "the X server under test maps memory files";
        pool_ = std::make_shared<PixelPool>(std::size_t(64) << 20);
        pool_->shareBlocks(screen_->forgotten());
        top_ = std::make_unique<QWidget>();
        top_->setFixedSize(kWidth, kHeight);
        view_ = new PictureWidget(top_.get(), screen_.get());
        view_->setFullRect(QRect(0, 0, kWidth, kHeight));
        label_ = new QLabel(top_.get());
        label_->setGeometry(kLabel);
        label_->setAutoFillBackground(true);
        QPalette p = label_->palette();
        p.setColor(QPalette::Window, QColor(kLabelColour));
        label_->setPalette(p);
        top_->show();
        ASSERT_TRUE(waitFor([this] { return top_->windowHandle() && top_->windowHandle()->isExposed(); }));
    }
    void TearDown() override {
        top_.reset();
        screen_.reset();
    }

    // The window's pixel as the X server holds it.
    QRgb onScreen(int x, int y) const {
        auto* c = app().nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(top_->winId()), std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
            nullptr);
        if (!r) return 0;
        QRgb pixel = 0;
        if (xcb_get_image_data_length(r) >= 4) std::memcpy(&pixel, xcb_get_image_data(r), 4);
        std::free(r);
        return pixel | 0xFF000000u;
    }
    // Every sampled pixel of the picture's place shows picture `which`, and the label keeps its colour.
    bool shows(int which) const {
        for (int y = 5; y < kHeight; y += 37)
            for (int x = 3; x < kWidth; x += 41) {
                const QRgb want = kLabel.contains(x, y) ? kLabelColour : tint(which, x, y);
                if (onScreen(x, y) != want) return false;
            }
        return true;
    }

    std::unique_ptr<ScreenCopy> screen_;
    std::shared_ptr<PixelPool> pool_;
    std::unique_ptr<QWidget> top_;
    PictureWidget* view_ = nullptr;
    QLabel* label_ = nullptr;
};

TEST_F(ScreenCopyTest, APictureGoesToTheScreenFromItsMemoryAroundWhatLiesOverIt) {
    PicturePtr picture = pooledPicture(*pool_, 1);
    ASSERT_TRUE(picture);
    view_->setPicture(picture);
    EXPECT_EQ(screen_->held(), 1u) << "put from its memory";
    EXPECT_TRUE(waitFor([this] { return shows(1); }));
    // Panning puts the part now on show.
    view_->setFullRect(QRect(-50, -20, 800, 600));
    EXPECT_TRUE(waitFor([this] {
        for (int y = 5; y < kHeight; y += 37)
            for (int x = 3; x < kWidth; x += 41)
                if (!kLabel.contains(x, y) && onScreen(x, y) != tint(1, x + 50, y + 20)) return false;
        return onScreen(kLabel.x() + 5, kLabel.y() + 5) == kLabelColour;
    }));
}

// What only the screen got is painted into the window's backing store before
// the window shows that again: covered and uncovered, it shows the picture on
// show, not the one the backing store held before.
TEST_F(ScreenCopyTest, AWindowExposedAgainShowsThePictureOnShow) {
    view_->setPicture(ownPicture(2));  // painted into the backing store
    ASSERT_TRUE(waitFor([this] { return shows(2); }));
    view_->setPicture(pooledPicture(*pool_, 3));
    ASSERT_TRUE(waitFor([this] { return shows(3); }));
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    cover.setGeometry(QRect(top_->mapToGlobal(QPoint(0, 0)), QSize(kWidth, kHeight)));
    QPalette p = cover.palette();
    p.setColor(QPalette::Window, Qt::white);
    cover.setPalette(p);
    cover.show();
    ASSERT_TRUE(waitFor([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    app().processEvents(QEventLoop::AllEvents, 100);
    cover.hide();
    app().processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(waitFor([this] { return shows(3); }));
    EXPECT_TRUE(shows(3)) << "still, once every expose is handled";
}

// The server reads a picture's memory when it comes to the request: the
// picture is held until then, and released after.
TEST_F(ScreenCopyTest, APictureIsHeldUntilTheServerHasReadIt) {
    PicturePtr picture = pooledPicture(*pool_, 4);
    const std::weak_ptr<const plix::Picture> weak = picture;
    view_->setPicture(picture);
    view_->setPicture(nullptr);
    picture.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
    EXPECT_EQ(screen_->held(), 0u);
}

// Where the server cannot copy the pixels as they are, the painter draws them.
TEST_F(ScreenCopyTest, APictureThatCannotGoFromItsMemoryIsPainted) {
    struct Case {
        const char* name;
        std::function<PicturePtr()> picture;
        bool stretch;
        bool shown;  // at one device pixel a pixel
    };
    const std::vector<Case> cases = {
        {"in Qt's own memory", [] { return ownPicture(5); }, false, true},
        {"stretched", [this] { return pooledPicture(*pool_, 5); }, true, false},
        {"with see-through pixels", [this] { return pooledPicture(*pool_, 5, false); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_->setPicture(nullptr);
        view_->setStretch(c.stretch);
        ASSERT_TRUE(waitFor([this] { return screen_->held() == 0; }));
        view_->setPicture(c.picture());
        EXPECT_EQ(screen_->held(), 0u);
        if (c.shown) {
            EXPECT_TRUE(waitFor([&] { return shows(5); }));
        }
    }
}

// A server that cannot map a block (here a file emptied behind its back):
// from then on every picture is painted.
// Whether another client of the server can read the block the server knows
// by `name`: a put of one of its pixels into a pixmap of that client's own.
bool readableByAnotherClient(std::uint32_t name) {
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other)) {
        xcb_disconnect(other);
        ADD_FAILURE() << "no second connection to the X server";
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(other);
    xcb_create_pixmap(other, 24, pixmap, screen->root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(other);
    xcb_create_gc(other, gc, pixmap, 0, nullptr);
    xcb_generic_error_t* error = xcb_request_check(
        other, xcb_shm_put_image_checked(other, pixmap, gc, 800, 600, 0, 0, 1, 1, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                         0, name, 0));
    const bool read = error == nullptr;
    std::free(error);
    xcb_disconnect(other);
    return read;
}

std::uint32_t nameOf(const PicturePtr& picture) {
    return static_cast<const plix::qt::QtPicture&>(*picture).memory()->sharedName();
}

// A block is known to the server only while its picture is on show: once
// another is put there (and the server has done that put), or one painted,
// or none, no client can read it, though
// the picture is still held (as a picture read ahead is); shown again, it goes
// to the screen again.
TEST_F(ScreenCopyTest, ABlockIsAttachedToTheServerOnlyWhileItsPictureIsOnShow) {
    const PicturePtr first = pooledPicture(*pool_, 1), second = pooledPicture(*pool_, 2);
    ASSERT_TRUE(first && second);
    view_->setPicture(first);
    ASSERT_TRUE(waitFor([this] { return shows(1); }));
    const std::uint32_t firstName = nameOf(first);
    ASSERT_NE(firstName, 0u);
    EXPECT_TRUE(readableByAnotherClient(firstName)) << "attached while on show";

    struct Step {
        const char* what;
        std::function<PicturePtr()> picture;
        int shows;
    };
    const Step steps[] = {
        {"another picture put there", [&] { return second; }, 2},
        {"a picture painted there", [] { return ownPicture(3); }, 3},
        {"the first again", [&] { return first; }, 1},
        {"none", [] { return PicturePtr(); }, -1},
    };
    std::uint32_t before = firstName;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const PicturePtr next = step.picture();
        view_->setPicture(next);
        if (step.shows >= 0) {
            ASSERT_TRUE(waitFor([&] { return shows(step.shows); }));
        }
        const std::uint32_t now = next && static_cast<const plix::qt::QtPicture&>(*next).memory() ? nameOf(next) : 0;
        if (before != 0 && now != before) {
            // As soon as the server has done the puts that replaced it.
            EXPECT_TRUE(waitFor([&] { return !readableByAnotherClient(before); }))
                << "gone from the server once off the screen";
        }
        if (now != 0) {
            EXPECT_TRUE(readableByAnotherClient(now));
        }
        before = now;
    }
}

TEST_F(ScreenCopyTest, AfterTheServerRefusesABlockEveryPictureIsPainted) {
    PicturePtr refused = pooledPicture(*pool_, 6);  // held to the end: its pixels are gone
    ASSERT_TRUE(refused);
    ASSERT_EQ(::ftruncate(static_cast<const plix::qt::QtPicture&>(*refused).memory()->file(), 0), 0);
    view_->setPicture(refused);
    EXPECT_EQ(screen_->held(), 1u);
    view_->setPicture(ownPicture(6));
    ASSERT_TRUE(waitFor([this] { return screen_->held() == 0; }));
    view_->setPicture(pooledPicture(*pool_, 7));
    EXPECT_EQ(screen_->held(), 0u);
    EXPECT_TRUE(waitFor([this] { return shows(7); }));
}

}  // namespace
