// The GIF frame decoder on its own: interlaced rows, frames that stay as they
// were handed out, codes that end early or name nothing, files cut short and
// frames too large to be real. Beside Qt's GIF reader: tests/qt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/byte_source.h"
#include "imaging/gif_frames.h"
#include "support/gif_maker.h"

using namespace plix;
using namespace plix::test;

namespace {

// Row by row as 0xAARRGGBB (premultiplied; a made GIF has only opaque and
// fully transparent pixels), every fully transparent pixel as 0.
std::vector<std::uint32_t> pixelsOf(const imaging::Pixels& p) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) px.push_back(p.row(y)[x] >> 24 == 0 ? 0 : p.row(y)[x]);
    return px;
}

std::vector<imaging::Pixels> framesOf(const std::vector<std::uint8_t>& bytes) {
    const imaging::MemoryBytes source(bytes.data(), bytes.size());
    imaging::GifFrameDecoder decoder(source);
    std::vector<imaging::Pixels> frames;
    for (imaging::Pixels f = decoder.next(); !f.null(); f = decoder.next()) frames.push_back(f);
    return frames;
}

// A frame of w x h at (x, y), its pixels noise of a seed of its own.
GifFrame noise(int x, int y, int w, int h, std::uint32_t seed) { return gifNoise(x, y, w, h, seed); }

GifRecipe screen(int w, int h, std::vector<GifFrame> frames, bool packed = true) {
    GifRecipe s;
    s.width = w;
    s.height = h;
    s.packed = packed;
    s.frames = std::move(frames);
    return s;
}

// The rows of an interlaced frame go where the format says, also for frames
// too short to have every pass (Qt's reader writes one of them twice there).
TEST(GifFrames, InterlacedRowsOfShortFrames) {
    for (int h = 1; h <= 8; ++h) {
        GifRecipe s = screen(3, 8, {noise(0, 0, 3, 8, 40)});
        GifFrame f = noise(0, 0, 3, h, std::uint32_t(50 + h));
        f.interlaced = true;
        s.frames.push_back(f);
        const std::vector<imaging::Pixels> frames = framesOf(makeGif(s));
        ASSERT_EQ(frames.size(), 2u);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(frames[1].row(y)[x], kGifPalette[f.pixels[std::size_t(y * 3 + x)]])
                    << h << " rows, (" << x << ", " << y << ")";
    }
}

// Frames handed out are never written again: the next one is memory of its own.
TEST(GifFrames, AFrameHandedOutStaysAsItWas) {
    GifRecipe s = screen(16, 16, {noise(0, 0, 16, 16, 30), noise(4, 4, 6, 6, 31), noise(0, 0, 16, 16, 32)});
    s.frames[1].disposal = GifDisposal::Background;
    const std::vector<std::uint8_t> bytes = makeGif(s);
    const imaging::MemoryBytes source(bytes.data(), bytes.size());
    imaging::GifFrameDecoder decoder(source);
    std::vector<imaging::Pixels> frames;
    std::vector<std::vector<std::uint32_t>> whenHanded;
    for (imaging::Pixels f = decoder.next(); !f.null(); f = decoder.next()) {
        frames.push_back(f);
        whenHanded.push_back(pixelsOf(f));
    }
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(pixelsOf(frames[i]), whenHanded[i]) << "frame " << i;
    ASSERT_TRUE(decoder.restart());
    EXPECT_EQ(pixelsOf(decoder.next()), whenHanded[0]);
    EXPECT_EQ(pixelsOf(decoder.next()), whenHanded[1]);
}

// Codes that stop short leave the rest of the frame as the frames before
// left it; the file cut inside a frame, or a frame wider than any screen it
// could be meant for, end the frames.
TEST(GifFrames, ShortCodesLeaveTheRestAndBrokenFramesEndTheFrames) {
    GifRecipe s = screen(8, 8, {gifFill(screen(8, 8, {}), 1), gifFill(screen(8, 8, {}), 2)}, false);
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
    const std::vector<imaging::Pixels> frames = framesOf(shortened);
    ASSERT_EQ(frames.size(), 2u);
    const std::vector<std::uint32_t> second = pixelsOf(frames[1]);
    const auto green = std::count(second.begin(), second.end(), kGifPalette[2]);
    EXPECT_GT(green, 0);
    EXPECT_LT(green, 64);
    EXPECT_EQ(second.back(), kGifPalette[1]) << "the rest is the first frame's";

    // Cut inside the second frame's data: one frame.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(codes + 4));
    EXPECT_EQ(framesOf(cut).size(), 1u);
    // Cut inside the first frame's data: that frame as far as its codes go,
    // the rest of the screen as the frame found it (opaque black). No data
    // at all is no frame.
    const std::size_t firstCodes = 13 + 12 + 8 + 10;
    ASSERT_EQ(bytes[firstCodes - 10], 0x2C);
    const std::vector<std::uint8_t> firstCut(bytes.begin(), bytes.begin() + std::ptrdiff_t(firstCodes + 6));
    const std::vector<imaging::Pixels> partial = framesOf(firstCut);
    ASSERT_EQ(partial.size(), 1u);
    const std::vector<std::uint32_t> drawn = pixelsOf(partial[0]);
    EXPECT_EQ(drawn.front(), kGifPalette[1]);
    EXPECT_EQ(drawn.back(), 0xFF000000u);
    EXPECT_TRUE(framesOf({bytes.begin(), bytes.begin() + std::ptrdiff_t(firstCodes + 1)}).empty());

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
        const std::size_t n = imaging::decodeGifCodes(r.data.data(), r.data.size(), 2, out.data(), out.size());
        out.resize(n);
        EXPECT_EQ(out, r.indices) << r.what;
    }
    const std::vector<std::uint8_t> any = pack({4, 1, 5});
    std::uint8_t out[4];
    for (int size : {0, 9, 12}) EXPECT_EQ(imaging::decodeGifCodes(any.data(), any.size(), size, out, 4), 0u) << size;
}

}  // namespace
