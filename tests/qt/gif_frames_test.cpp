// The GIF frame decoder, which makes both the still picture of a GIF and the
// frames of its animation, frame by frame beside Qt's GIF reader: the same
// screens from the first frame on, also for the first picture of a file cut
// short. What only this decoder does is tested in tests/imaging.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/byte_source.h"
#include "imaging/gif_frames.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "qt/decode/qt_pictures.h"
#include "support/gif_maker.h"

using namespace plix;
using namespace plix::test;

namespace {

// Row by row as 0xAARRGGBB; every fully transparent pixel as 0.
std::vector<std::uint32_t> pixelsOf(const QImage& image) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb v = image.pixel(x, y);
            px.push_back(qAlpha(v) == 0 ? 0 : v);
        }
    return px;
}

// The frames as the window gets them: each decoded frame's pixels as a QImage.
std::vector<QImage> framesOf(const std::vector<std::uint8_t>& bytes) {
    const imaging::MemoryBytes source(bytes.data(), bytes.size());
    imaging::GifFrameDecoder decoder(source);
    std::vector<QImage> frames;
    for (imaging::Pixels f = decoder.next(); !f.null(); f = decoder.next()) frames.push_back(qt::imageOf(f));
    return frames;
}

std::vector<QImage> qtFramesOf(const std::vector<std::uint8_t>& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<QImage> frames;
    for (QImage f; reader.read(&f);) frames.push_back(f);
    return frames;
}

// A frame of w x h at (x, y), its pixels noise of a seed of its own.
GifFrame noise(int x, int y, int w, int h, std::uint32_t seed) { return gifNoise(x, y, w, h, seed); }

GifFrame stripes(const GifRecipe& s, int shift) {
    GifFrame f = gifFill(s, 0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) f.pixels[std::size_t(y * s.width + x)] = std::uint8_t((x + y + shift) / 5 % 4);
    return f;
}

struct Case {
    const char* name;
    GifRecipe gif;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

GifRecipe screen(int w, int h, std::vector<GifFrame> frames, bool packed = true) {
    GifRecipe s;
    s.width = w;
    s.height = h;
    s.packed = packed;
    s.frames = std::move(frames);
    return s;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    {
        GifRecipe s = screen(64, 48, {});
        s.frames = {stripes(s, 0), noise(0, 0, 64, 48, 7), stripes(s, 3)};
        c.push_back({"StripesAndNoiseGrowingCodes", s});
    }
    {
        GifRecipe s = screen(320, 240, {noise(0, 0, 320, 240, 1), noise(0, 0, 320, 240, 2)});  // the table fills after about 20,000 pixels
        s.neverClear = true;
        c.push_back({"TableKeptFullToTheEnd", s});
    }
    {
        GifRecipe s = screen(40, 30, {stripes(screen(40, 30, {}), 0)});
        for (int h : {1, 2, 5, 8, 9, 13}) {  // of 3 and 4 rows, Qt's reader strays from the format: below
            GifFrame f = noise(3, 2, 11, h, std::uint32_t(h));
            f.interlaced = true;
            s.frames.push_back(f);
        }
        c.push_back({"InterlacedOfEveryHeight", s});
    }
    {
        GifRecipe s = screen(20, 20, {noise(0, 0, 20, 20, 3), noise(5, 5, 8, 8, 4)});
        s.frames[1].localPalette = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
        s.frames.push_back(noise(1, 1, 4, 4, 5));  // the global palette again
        c.push_back({"APaletteOfItsOwn", s});
    }
    {
        // Past the right and bottom edges, and wholly outside.
        GifRecipe s = screen(20, 16, {noise(0, 0, 20, 16, 6), noise(15, 12, 10, 9, 7), noise(30, 2, 4, 4, 8),
                                    noise(2, 20, 4, 4, 9), noise(0, 0, 1, 1, 10)});
        c.push_back({"ClippedToTheScreen", s});
    }
    {
        GifRecipe s = screen(24, 24, {noise(0, 0, 24, 24, 11), noise(4, 4, 10, 10, 12), noise(8, 8, 10, 10, 13),
                                    noise(0, 0, 5, 5, 14)});
        s.frames[1].disposal = GifDisposal::Previous;
        s.frames[2].disposal = GifDisposal::Background;
        c.push_back({"DisposedToThePreviousAndTheBackground", s});
    }
    {
        GifRecipe s = screen(24, 24, {noise(0, 0, 24, 24, 15), noise(2, 3, 12, 10, 16), noise(0, 0, 24, 24, 17)});
        s.frames[1].transparent = 2;
        s.frames[2].transparent = 0;
        c.push_back({"TransparentPixelsLeaveTheOnesBelow", s});
    }
    {
        GifRecipe s = screen(30, 20, {noise(4, 4, 10, 8, 18), noise(0, 0, 30, 20, 19)});
        s.background = 3;
        c.push_back({"AFirstFrameOverPartOfTheScreen", s});
    }
    {
        GifRecipe s = screen(30, 20, {noise(4, 4, 10, 8, 20), noise(6, 6, 10, 8, 21)});
        s.frames[0].transparent = 1;
        s.frames[1].transparent = 1;
        c.push_back({"ATransparentFirstFrameOverPartOfTheScreen", s});
    }
    c.push_back({"PlainCodes", screen(9, 7, {noise(0, 0, 9, 7, 22), noise(1, 2, 5, 4, 23)}, false)});
    return c;
}

class SameAsQt : public testing::TestWithParam<Case> {};

TEST_P(SameAsQt, EveryFrame) {
    const std::vector<std::uint8_t> bytes = makeGif(GetParam().gif);
    const std::vector<QImage> ours = framesOf(bytes), qts = qtFramesOf(bytes);
    ASSERT_EQ(ours.size(), GetParam().gif.frames.size());
    ASSERT_EQ(ours.size(), qts.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i].size(), qts[i].size()) << "frame " << i;
        const std::vector<std::uint32_t> a = pixelsOf(ours[i]), b = pixelsOf(qts[i]);
        int told = 0;  // the first few pixels that differ
        for (std::size_t p = 0; p < a.size() && told < 5; ++p)
            if (a[p] != b[p] && ++told)
                ADD_FAILURE() << "frame " << i << " pixel (" << p % std::size_t(ours[i].width()) << ", "
                              << p / std::size_t(ours[i].width()) << "): " << std::hex << a[p] << " against Qt's " << b[p];
        const std::vector<std::uint32_t> px = pixelsOf(ours[i]);
        const bool anyTransparent = std::find(px.begin(), px.end(), 0u) != px.end();
        EXPECT_EQ(ours[i].format(), anyTransparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
            << "frame " << i;
    }
}

// The still picture of a GIF is the decoder's first frame, as the viewer
// decodes it: the same as Qt's reader gives, also where the file ends before
// the first frame does (Qt's reader hands over what arrived, the rest of the
// screen as the frame found it). Interlaced frames cut short are left out:
// Qt's reader fills the rows a pass has not reached yet from the rows above.
TEST_P(SameAsQt, TheStillPictureAlsoOfAFileCutShort) {
    const std::vector<std::uint8_t> bytes = makeGif(GetParam().gif);
    const bool interlaced = std::any_of(GetParam().gif.frames.begin(), GetParam().gif.frames.end(),
                                        [](const GifFrame& f) { return f.interlaced; });
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    for (std::size_t cut = interlaced ? bytes.size() : 1; cut <= bytes.size(); cut += cut < 300 ? 1 : 97) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        const DecodeResult ours = decoder.decodeBytes(part.data(), part.size());
        const std::vector<QImage> qts = qtFramesOf(part);
        ASSERT_EQ(ours.state == DecodeState::Loaded, !qts.empty()) << ours.error;
        if (qts.empty()) continue;
        ASSERT_EQ(ours.picture->width(), qts[0].width());
        ASSERT_EQ(ours.picture->height(), qts[0].height());
        std::vector<std::uint32_t> px;
        for (int y = 0; y < ours.picture->height(); ++y)
            for (int x = 0; x < ours.picture->width(); ++x) {
                const std::uint32_t v = ours.picture->pixel(x, y);
                px.push_back(v >> 24 == 0 ? 0 : v);
            }
        ASSERT_EQ(px, pixelsOf(qts[0]));
    }
}

INSTANTIATE_TEST_SUITE_P(Gif, SameAsQt, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Played as the window plays it (the frame shown, the one coming), a long
// animation holds no more memory than its first few frames did.
TEST(GifFrames, AFrameGoneLeavesItsMemoryForTheNext) {
    GifRecipe s = screen(256, 256, {});
    for (int f = 0; f < 40; ++f) s.frames.push_back(stripes(s, f));
    const std::vector<std::uint8_t> bytes = makeGif(s);
    const imaging::MemoryBytes source(bytes.data(), bytes.size());
    const std::size_t frameBytes = 256 * 256 * 4;
    auto pool = std::make_shared<imaging::PixelPool>(frameBytes, 64 * 1024);
    imaging::GifFrameDecoder decoder(source, pool);
    QImage shown, coming;
    int frames = 0;
    for (imaging::Pixels f = decoder.next(); !f.null(); f = decoder.next(), ++frames) {
        shown = coming;
        coming = qt::imageOf(f);
        f = {};
        EXPECT_LE(pool->heldBytes(), 3 * frameBytes) << "frame " << frames;
    }
    EXPECT_EQ(frames, 40);
    EXPECT_GE(pool->heldBytes(), 2 * frameBytes) << "the frames come from the pool";
    EXPECT_EQ(pixelsOf(coming), pixelsOf(qtFramesOf(bytes).back()));
}

}  // namespace
