// The animation's own GIF decoding, frame by frame beside Qt's reader, which
// decodes the first frame on show: the two must give the same screens, or the
// animation would jump after its first frame. Then what only this decoder
// does: codes that end early or name nothing, and frames too large to be real.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt/qt_gif_frames.h"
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

std::vector<QImage> framesOf(const std::vector<std::uint8_t>& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    qt::GifFrameDecoder decoder(buffer);
    std::vector<QImage> frames;
    for (QImage f = decoder.next(); !f.isNull(); f = decoder.next()) frames.push_back(f);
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

GifFrame stripes(const GifSpec& s, int shift) {
    GifFrame f = gifFill(s, 0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) f.pixels[std::size_t(y * s.width + x)] = std::uint8_t((x + y + shift) / 5 % 4);
    return f;
}

struct Case {
    const char* name;
    GifSpec gif;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

GifSpec screen(int w, int h, std::vector<GifFrame> frames, bool packed = true) {
    GifSpec s;
    s.width = w;
    s.height = h;
    s.packed = packed;
    s.frames = std::move(frames);
    return s;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    {
        GifSpec s = screen(64, 48, {});
        s.frames = {stripes(s, 0), noise(0, 0, 64, 48, 7), stripes(s, 3)};
        c.push_back({"StripesAndNoiseGrowingCodes", s});
    }
    {
        GifSpec s = screen(320, 240, {noise(0, 0, 320, 240, 1), noise(0, 0, 320, 240, 2)});  // the table fills after about 20,000 pixels
        s.neverClear = true;
        c.push_back({"TableKeptFullToTheEnd", s});
    }
    {
        GifSpec s = screen(40, 30, {stripes(screen(40, 30, {}), 0)});
        for (int h : {1, 2, 5, 8, 9, 13}) {  // of 3 and 4 rows, Qt's reader strays from the format: below
            GifFrame f = noise(3, 2, 11, h, std::uint32_t(h));
            f.interlaced = true;
            s.frames.push_back(f);
        }
        c.push_back({"InterlacedOfEveryHeight", s});
    }
    {
        GifSpec s = screen(20, 20, {noise(0, 0, 20, 20, 3), noise(5, 5, 8, 8, 4)});
        s.frames[1].localPalette = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
        s.frames.push_back(noise(1, 1, 4, 4, 5));  // the global palette again
        c.push_back({"APaletteOfItsOwn", s});
    }
    {
        // Past the right and bottom edges, and wholly outside.
        GifSpec s = screen(20, 16, {noise(0, 0, 20, 16, 6), noise(15, 12, 10, 9, 7), noise(30, 2, 4, 4, 8),
                                    noise(2, 20, 4, 4, 9), noise(0, 0, 1, 1, 10)});
        c.push_back({"ClippedToTheScreen", s});
    }
    {
        GifSpec s = screen(24, 24, {noise(0, 0, 24, 24, 11), noise(4, 4, 10, 10, 12), noise(8, 8, 10, 10, 13),
                                    noise(0, 0, 5, 5, 14)});
        s.frames[1].disposal = GifDisposal::Previous;
        s.frames[2].disposal = GifDisposal::Background;
        c.push_back({"DisposedToThePreviousAndTheBackground", s});
    }
    {
        GifSpec s = screen(24, 24, {noise(0, 0, 24, 24, 15), noise(2, 3, 12, 10, 16), noise(0, 0, 24, 24, 17)});
        s.frames[1].transparent = 2;
        s.frames[2].transparent = 0;
        c.push_back({"TransparentPixelsLeaveTheOnesBelow", s});
    }
    {
        GifSpec s = screen(30, 20, {noise(4, 4, 10, 8, 18), noise(0, 0, 30, 20, 19)});
        s.background = 3;
        c.push_back({"AFirstFrameOverPartOfTheScreen", s});
    }
    {
        GifSpec s = screen(30, 20, {noise(4, 4, 10, 8, 20), noise(6, 6, 10, 8, 21)});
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

INSTANTIATE_TEST_SUITE_P(Gif, SameAsQt, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The rows of an interlaced frame go where the format says, also for frames
// too short to have every pass (Qt's reader writes one of them twice there).
TEST(GifFrames, InterlacedRowsOfShortFrames) {
    for (int h = 1; h <= 8; ++h) {
        GifSpec s = screen(3, 8, {noise(0, 0, 3, 8, 40)});
        GifFrame f = noise(0, 0, 3, h, std::uint32_t(50 + h));
        f.interlaced = true;
        s.frames.push_back(f);
        const std::vector<QImage> frames = framesOf(makeGif(s));
        ASSERT_EQ(frames.size(), 2u);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(frames[1].pixel(x, y), kGifPalette[f.pixels[std::size_t(y * 3 + x)]])
                    << h << " rows, (" << x << ", " << y << ")";
    }
}

// Frames handed out are never written again: the next one is a picture of its own.
TEST(GifFrames, AFrameHandedOutStaysAsItWas) {
    GifSpec s = screen(16, 16, {noise(0, 0, 16, 16, 30), noise(4, 4, 6, 6, 31), noise(0, 0, 16, 16, 32)});
    s.frames[1].disposal = GifDisposal::Background;
    const std::vector<std::uint8_t> bytes = makeGif(s);
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    qt::GifFrameDecoder decoder(buffer);
    std::vector<QImage> frames;
    std::vector<std::vector<std::uint32_t>> whenHanded;
    for (QImage f = decoder.next(); !f.isNull(); f = decoder.next()) {
        frames.push_back(f);
        whenHanded.push_back(pixelsOf(f));
    }
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(pixelsOf(frames[i]), whenHanded[i]) << "frame " << i;
    ASSERT_TRUE(decoder.restart());
    EXPECT_EQ(pixelsOf(decoder.next()), whenHanded[0]);
    EXPECT_EQ(pixelsOf(decoder.next()), whenHanded[1]);
}

// Played as the window plays it (the frame shown, the one coming), a long
// animation holds no more memory than its first few frames did.
TEST(GifFrames, AFrameGoneLeavesItsMemoryForTheNext) {
    GifSpec s = screen(256, 256, {});
    for (int f = 0; f < 40; ++f) s.frames.push_back(stripes(s, f));
    const std::vector<std::uint8_t> bytes = makeGif(s);
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const std::size_t frameBytes = 256 * 256 * 4;
    auto pool = std::make_shared<qt::PixelPool>(frameBytes, 64 * 1024);
    qt::GifFrameDecoder decoder(buffer, pool);
    QImage shown, coming;
    int frames = 0;
    for (QImage f = decoder.next(); !f.isNull(); f = decoder.next(), ++frames) {
        shown = coming;
        coming = f;
        f = QImage();
        EXPECT_LE(pool->heldBytes(), 3 * frameBytes) << "frame " << frames;
    }
    EXPECT_EQ(frames, 40);
    EXPECT_GE(pool->heldBytes(), 2 * frameBytes) << "the frames come from the pool";
    EXPECT_EQ(pixelsOf(coming), pixelsOf(qtFramesOf(bytes).back()));
}

// Codes that stop short leave the rest of the frame as the frames before
// left it; the file cut inside a frame, or a frame wider than any screen it
// could be meant for, end the frames.
TEST(GifFrames, ShortCodesLeaveTheRestAndBrokenFramesEndTheFrames) {
    GifSpec s = screen(8, 8, {gifFill(screen(8, 8, {}), 1), gifFill(screen(8, 8, {}), 2)}, false);
    const std::vector<std::uint8_t> bytes = makeGif(s);
    ASSERT_EQ(framesOf(bytes).size(), 2u);
    const std::size_t descriptor = [&] {  // the second frame's, after its control extension
        std::size_t at = bytes.size();
        for (std::size_t i = 13 + 12; i + 10 < bytes.size(); ++i)
            if (bytes[i] == 0x2C && bytes[i - 1] == 0 && bytes[i - 7] == 0xF9 && bytes[i - 8] == 0x21) at = i;
        return at;
    }();
    ASSERT_LT(descriptor, bytes.size());
    const std::size_t codes = descriptor + 10;  // the minimum code size, then the sub-blocks
    // Its data cut to one block of 4 bytes: clear, green, green, three times, and a clear.
    std::vector<std::uint8_t> shortened = bytes;
    shortened.erase(shortened.begin() + std::ptrdiff_t(codes + 1), shortened.end());
    shortened.insert(shortened.end(), {4, bytes[codes + 2], bytes[codes + 3], bytes[codes + 4], bytes[codes + 5], 0, 0x3B});
    const std::vector<QImage> frames = framesOf(shortened);
    ASSERT_EQ(frames.size(), 2u);
    const std::vector<std::uint32_t> second = pixelsOf(frames[1]);
    const auto green = std::count(second.begin(), second.end(), kGifPalette[2]);
    EXPECT_GT(green, 0);
    EXPECT_LT(green, 64);
    EXPECT_EQ(second.back(), kGifPalette[1]) << "the rest is the first frame's";

    // Cut inside the second frame's data: one frame.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(codes + 4));
    EXPECT_EQ(framesOf(cut).size(), 1u);

    // A second frame of 65535 x 65535 over a screen of 8 x 8: only the rows
    // on the screen are decoded; interlaced, every row would be, so it is damaged.
    std::vector<std::uint8_t> huge = bytes;
    huge[descriptor + 5] = huge[descriptor + 6] = huge[descriptor + 7] = huge[descriptor + 8] = 0xFF;
    EXPECT_EQ(framesOf(huge).size(), 2u);
    huge[descriptor + 9] |= 0x40;
    EXPECT_EQ(framesOf(huge).size(), 1u);
}

TEST(GifFrames, CodesStopAtTheEndOfRoomAndAtACodeThatNamesNothing) {
    // Minimum code size 2: clear 4, end 5, first new code 6; codes 3 bits wide.
    auto pack = [](std::initializer_list<int> codes) {
        gifdetail::BitWriter w;
        for (int c : codes) w.put(c, 3);
        w.flush();
        return w.bytes;
    };
    struct Row {
        const char* what;
        std::vector<std::uint8_t> data;
        std::size_t room;
        std::vector<std::uint8_t> indices;
    };
    const Row rows[] = {
        {"a string and its own first byte", pack({4, 1, 6, 5}), 16, {1, 1, 1}},
        {"a string copied from where it was written", pack({4, 1, 2, 6, 5}), 16, {1, 2, 1, 2}},
        {"no more room than asked for", pack({4, 1, 2, 6, 5}), 3, {1, 2, 1}},
        {"a code that names nothing yet", pack({4, 1, 7, 2, 5}), 16, {1}},
        {"a new code straight after a clear", pack({4, 6, 1, 5}), 16, {}},
        {"codes running out without an end", pack({4, 1, 4, 1, 4, 1, 4, 1}), 16, {1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        std::vector<std::uint8_t> out(r.room, 0xEE);
        const std::size_t n = qt::decodeGifCodes(r.data.data(), r.data.size(), 2, out.data(), out.size());
        out.resize(n);
        EXPECT_EQ(out, r.indices) << r.what;
    }
    const std::vector<std::uint8_t> any = pack({4, 1, 5});
    std::uint8_t out[4];
    for (int size : {0, 9, 12}) EXPECT_EQ(qt::decodeGifCodes(any.data(), any.size(), size, out, 4), 0u) << size;
}

}  // namespace
