// The buffers a Wayland compositor is asked to read a picture's parts from:
// each at the part's first pixel with the picture's own row length, at whole
// logical pixels, and none that the compositor would refuse (which would end
// the program).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "qt/wayland/qt_shm_parts.h"

using plix::qt::ShmPart;
using plix::qt::ShmPicture;
using plix::qt::ShmRect;
using plix::qt::shmParts;

namespace {

constexpr std::int64_t kRow = 800 * 4;
// 800 x 600 from the file's start, in a file of whole pages with room to spare.
const ShmPicture kPicture{kRow * 600 + 4096, 0, kRow, 800, 600};
// The same picture in a file that ends with its last pixel.
const ShmPicture kTight{kRow * 600, 0, kRow, 800, 600};

struct Case {
    const char* name;
    ShmPicture picture;
    int cornerX, cornerY;
    std::vector<ShmRect> rects;
    int scale;
    std::optional<std::vector<ShmPart>> want;
};

TEST(ShmParts, EachRectangleIsABufferAtItsFirstPixelOrThePictureIsNotShownThisWay) {
    const std::vector<Case> cases = {
        {"the whole picture", kPicture, 0, 18, {{0, 18, 800, 600}}, 1,
         std::vector<ShmPart>{{0, 800, 600, int(kRow), 0, 18}}},
        {"a part: its row and column in the file", kPicture, 10, 20, {{110, 70, 200, 100}}, 1,
         std::vector<ShmPart>{{int(50 * kRow + 100 * 4), 200, 100, int(kRow), 110, 70}}},
        {"rectangles around a control, in order", kPicture, 0, 0, {{0, 0, 300, 40}, {500, 0, 300, 40}, {0, 40, 800, 560}},
         1,
         std::vector<ShmPart>{{0, 300, 40, int(kRow), 0, 0},
                              {500 * 4, 300, 40, int(kRow), 500, 0},
                              {int(40 * kRow), 800, 560, int(kRow), 0, 40}}},
        {"at scale 2: placed in logical pixels", kPicture, 0, 36, {{200, 36, 400, 200}}, 2,
         std::vector<ShmPart>{{200 * 4, 400, 200, int(kRow), 100, 18}}},
        {"a picture further into its file", ShmPicture{kRow * 600 + 8192, 4096, kRow, 800, 600}, 0, 0,
         {{4, 2, 8, 8}}, 1, std::vector<ShmPart>{{int(4096 + 2 * kRow + 16), 8, 8, int(kRow), 4, 2}}},
        {"rows longer than the picture", ShmPicture{4096 * 600, 0, 4096, 800, 600}, 0, 0, {{8, 1, 16, 4}}, 1,
         std::vector<ShmPart>{{4096 + 32, 16, 4, 4096, 8, 1}}},
        {"a file that ends with the last pixel: the last row apart", kTight, 0, 0, {{100, 500, 700, 100}}, 1,
         std::vector<ShmPart>{{int(500 * kRow + 400), 700, 99, int(kRow), 100, 500},
                              {int(599 * kRow + 400), 700, 1, 700 * 4, 100, 599}}},
        {"a file that ends with the last pixel, from the first column", kTight, 0, 0, {{0, 500, 700, 100}}, 1,
         std::vector<ShmPart>{{int(500 * kRow), 700, 100, int(kRow), 0, 500}}},
        {"a file that ends with the last pixel at scale 2", kTight, 0, 0, {{100, 500, 700, 100}}, 2, std::nullopt},
        {"an odd width at scale 2", kPicture, 0, 0, {{0, 0, 401, 200}}, 2, std::nullopt},
        {"an odd place at scale 2", kPicture, 0, 0, {{1, 0, 400, 200}}, 2, std::nullopt},
        {"a corner at an odd place at scale 2, the rectangle even", kPicture, 1, 0, {{2, 0, 400, 200}}, 2,
         std::vector<ShmPart>{{4, 400, 200, int(kRow), 1, 0}}},
        {"left of the picture", kPicture, 10, 0, {{5, 0, 100, 100}}, 1, std::nullopt},
        {"beyond its last column", kPicture, 0, 0, {{700, 0, 101, 100}}, 1, std::nullopt},
        {"below its last row", kPicture, 0, 0, {{0, 550, 100, 51}}, 1, std::nullopt},
        {"an empty rectangle", kPicture, 0, 0, {{0, 0, 0, 10}}, 1, std::nullopt},
        {"a file shorter than the picture", ShmPicture{kRow * 599, 0, kRow, 800, 600}, 0, 0, {{0, 0, 10, 10}}, 1,
         std::nullopt},
        {"rows shorter than the picture", ShmPicture{kRow * 600, 0, kRow - 4, 800, 600}, 0, 0, {{0, 0, 10, 10}}, 1,
         std::nullopt},
        {"rows not of whole pixels", ShmPicture{kRow * 601, 0, kRow + 2, 800, 600}, 0, 0, {{0, 0, 10, 10}}, 1,
         std::nullopt},
        {"a file beyond what a buffer can address", ShmPicture{std::int64_t(1) << 32, 0, kRow, 800, 600}, 0, 0,
         {{0, 0, 10, 10}}, 1, std::nullopt},
        {"no scale", kPicture, 0, 0, {{0, 0, 10, 10}}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = shmParts(c.picture, c.cornerX, c.cornerY, c.rects, c.scale);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
        }
    }
}

// Whatever the rectangles asked for, every buffer made lies in the file as a
// compositor checks it: its offset plus a whole row's length for each of its rows.
TEST(ShmParts, EveryBufferLiesInItsFileAsTheCompositorChecksIt) {
    for (const ShmPicture& p : {kPicture, kTight})
        for (int scale : {1, 2})
            for (int y = 0; y < 600; y += 46)
                for (int x = 0; x < 800; x += 62) {
                    const auto got = shmParts(p, 0, 0, {{x, y, (800 - x) / 2 * 2, (600 - y) / 2 * 2}}, scale);
                    if (!got) continue;
                    for (const ShmPart& part : *got) {
                        EXPECT_GE(part.stride, part.width * 4);
                        EXPECT_LE(std::int64_t(part.offset) + std::int64_t(part.stride) * part.height, p.fileSize)
                            << "at " << x << ", " << y << " scale " << scale;
                    }
                }
}

}  // namespace
