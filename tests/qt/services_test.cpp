// The clipboard, exit and text metrics services on Qt.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <memory>

#include "platform/qt/decode/qt_picture.h"
#include "platform/qt/services/qt_clipboard.h"
#include "platform/qt/services/qt_exit.h"
#include "platform/qt/services/qt_fonts.h"
#include "support/fakes.h"

using namespace plix;

namespace {

QImage stripes(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 10, y * 20, 99));
    return img;
}

}  // namespace

TEST(QtClipboard, OffersThePictureAtItsNaturalSize) {
    qt::QtClipboard clipboard;
    const QImage decoded = stripes(12, 7);
    clipboard.setPicture(std::make_shared<qt::QtPicture>(decoded));
    const QImage got = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(got, decoded);

    // Pictures of other kinds are drawn from their pixels.
    clipboard.setPicture(std::make_shared<test::SolidPicture>(5, 3, 0xFF102030u));
    const QImage solid = QGuiApplication::clipboard()->image();
    ASSERT_EQ(solid.size(), QSize(5, 3));
    EXPECT_EQ(solid.pixel(4, 2), 0xFF102030u);

    clipboard.setPicture(nullptr);  // nothing to offer: the clipboard keeps what it has
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(5, 3));
}

TEST(QtExitDeathTest, EndsTheProcessAtOnceAfterFlushingOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);  // held back until flushed
            std::fputs("last words", stderr);
            qt::QtExit().exitNow();
        },
        ::testing::ExitedWithCode(0), "last words");
}

TEST(QtFonts, AJapaneseGothicStandsInForTheMissingWindowsFont) {
    const QString stand = qt::fontFamilyFor(QStringLiteral("ＭＳ Ｐゴシック"));
    if (QFontDatabase::hasFamily(QStringLiteral("ＭＳ Ｐゴシック"))) GTEST_SKIP() << "the original font is installed";
    if (!QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")) &&
        !QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")))
        GTEST_SKIP() << "no Japanese Gothic installed";
    EXPECT_TRUE(stand == QStringLiteral("IPAPGothic") || stand == QStringLiteral("Noto Sans CJK JP")) << stand.toStdString();

    const QFont f = qt::resolveFont({"ＭＳ Ｐゴシック", 11.25, true});
    EXPECT_EQ(QFontInfo(f).family(), stand);
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 11.25);
    EXPECT_TRUE(f.bold());
    // Installed and unnamed families are kept.
    EXPECT_EQ(qt::resolveFont({}).family(), QGuiApplication::font().family());
}
