// Writes the seeds of the fuzzer over the decoding that needs no toolkit
// (imaging_fuzz), made without Qt: GIFs still and animated every way the
// format has, the marker walks of JPEGs, BMP headers the rules look at, PNGs
// of every colour type and animated ones, WebPs still, lossless and animated,
// AVIF stills and sequences, JPEG XL pictures still and animated, and cuts of
// each.
//   imaging_seeds FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/avif_maker.h"
#include "support/gif_maker.h"
#include "support/jpeg_maker.h"
#include "support/jxl_maker.h"
#include "support/png_maker.h"
#include "support/webp_maker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

Bytes gif(int w, int h, int frames, bool interlaced) {
    plix::test::GifRecipe s;
    s.width = w;
    s.height = h;
    s.packed = true;
    std::uint32_t seed = 7;
    for (int f = 0; f < frames; ++f) {
        s.frames.push_back(plix::test::gifNoise(0, 0, w, h, seed));
        s.frames.back().interlaced = interlaced;
    }
    return plix::test::makeGif(s);
}

// SOI, a frame header (baseline or progressive) of w x h with three
// components, `scans` scans of a few bytes each, EOI.
Bytes jpeg(bool progressive, int w, int h, int scans) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'};
    b = b + Bytes{0xFF, std::uint8_t(progressive ? 0xC2 : 0xC0), 0, 17, 8, std::uint8_t(h >> 8), std::uint8_t(h),
                  std::uint8_t(w >> 8), std::uint8_t(w), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    for (int i = 0; i < scans; ++i) b = b + Bytes{0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0};
    return b + Bytes{0xFF, 0xD9};
}

// A BMP file header and a header of `infoSize` bytes: w x h, `bits` a pixel,
// `compression`, the pixels at `offset`; `pixels` bytes of pixels follow.
Bytes bmp(std::uint32_t infoSize, int w, int h, int bits, std::uint32_t compression, std::uint32_t offset, std::size_t pixels) {
    Bytes b(14 + infoSize + pixels, 0);
    b[0] = 'B';
    b[1] = 'M';
    le32(b, 2, std::uint32_t(b.size()));
    le32(b, 10, offset);
    le32(b, 14, infoSize);
    le32(b, 18, std::uint32_t(w));
    le32(b, 22, std::uint32_t(h));
    b[26] = 1;
    b[28] = std::uint8_t(bits);
    le32(b, 30, compression);
    return b;
}

// A V5 header naming an embedded profile ("MBED") of 64 bytes after it.
Bytes bmpWithProfile() {
    Bytes b = bmp(124, 2, 2, 24, 0, 14 + 124 + 64, 64 + 16);
    le32(b, 14 + 56, 0x4D424544);
    le32(b, 14 + 112, 124);
    le32(b, 14 + 116, 64);
    return b;
}

// Four frames over 8 x 8: replacing, cleared after, drawn over and put back
// after, drawn over half transparent; the data of some in several chunks.
plix::test::ApngRecipe apngEveryWay(bool firstIsPicture) {
    plix::test::ApngRecipe a;
    a.plays = 2;
    a.firstIsPicture = firstIsPicture;
    a.frames = {{.width = 8, .height = 8, .colour = 0xFFFF0000u},
                {.x = 2, .y = 2, .width = 4, .height = 4, .colour = 0xFF00FF00u, .dispose = 1, .dataChunks = 2},
                {.width = 2, .height = 2, .colour = 0xFF0000FFu, .dispose = 2, .blend = 1},
                {.y = 6, .width = 8, .height = 2, .colour = 0x80FFFFFFu, .blend = 1, .dataChunks = 3}};
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<std::pair<std::string, Bytes>> whole = {
        {"still.gif", gif(16, 12, 1, false)},
        {"interlaced.gif", gif(16, 12, 2, true)},
        {"animated-every-way.gif", plix::test::makeGif(plix::test::gifAnimatedEveryWay())},
        {"baseline.jpg", jpeg(false, 48, 32, 1)},
        {"progressive.jpg", jpeg(true, 48, 32, 6)},
        // Pictures libjpeg-turbo decodes, turned by their Exif orientation.
        {"photo.jpg", plix::test::makeJpeg({.width = 90, .height = 70, .orientation = 6})},
        {"photo-progressive.jpg", plix::test::makeJpeg({.width = 90, .height = 70, .progressive = true, .orientation = 3})},
        {"rle8.bmp", bmp(40, 8, 8, 8, 1, 54 + 1024, 1024 + 64)},
        {"pixels-beyond-the-end.bmp", bmp(40, 8, 8, 24, 0, 4000, 16)},
        {"profile.bmp", bmpWithProfile()},
        // JPEG XL by libjxl: lossy and lossless, turned, clear, in the container, animated.
        {"lossy.jxl", plix::test::makeJxl({.width = 48, .height = 32, .lossless = false, .orientation = 6})},
        {"lossless-alpha.jxl", plix::test::makeJxl({.width = 24, .height = 20, .alpha = true, .container = true})},
        {"display-p3.jxl", plix::test::makeJxl({.width = 16, .height = 12, .displayP3 = true})},
        {"animated.jxl", plix::test::makeJxl({.width = 20, .height = 16, .alpha = true, .ticks = {3, 0, 5}})},
        // AVIF by libavif's encoder: a still with alpha, turned and mirrored, and a sequence.
        {"alpha-turned.avif", plix::test::makeAvif({.width = 24, .height = 16, .alpha = true, .rotation = 1, .mirror = 0})},
        {"sequence.avif", plix::test::makeAvif({.width = 16, .height = 16, .framesMs = {40, 80, 120}})},
        {"rgba.png", plix::test::makePng({.width = 24, .height = 16})},
        {"palette.png", plix::test::makePng({.width = 24, .height = 16, .colourType = SPNG_COLOR_TYPE_INDEXED, .transparency = true})},
        {"grey16-interlaced.png", plix::test::makePng({.width = 24, .height = 16, .colourType = SPNG_COLOR_TYPE_GRAYSCALE, .bitDepth = 16, .interlaced = true})},
        {"profile-turned.png", plix::test::makePng({.width = 24, .height = 16, .orientation = 6, .icc = Bytes(64, 0x5A)})},
        {"animated.png", plix::test::makeApng(apngEveryWay(true))},
        {"animated-hidden-picture.png", plix::test::makeApng(apngEveryWay(false))},
        {"lossy.webp", plix::test::makeWebp({.width = 40, .height = 30, .alpha = true, .orientation = 6, .icc = {1, 2, 3}})},
        {"lossless.webp", plix::test::makeWebp({.width = 40, .height = 30, .lossless = true, .alpha = true})},
        {"animated.webp", plix::test::makeAnimatedWebp({.width = 24, .height = 16, .loops = 2, .frames = {
            {.width = 24, .height = 16, .colour = 0xFFFF0000u},
            {.x = 4, .y = 2, .width = 8, .height = 8, .colour = 0x800000FFu, .dispose = true},
            {.x = 10, .y = 6, .width = 14, .height = 10, .colour = 0xFF00FF00u, .blend = false}}})},
    };
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    for (const auto& [name, bytes] : whole)
        for (const std::size_t cut : {bytes.size(), std::size_t(30), bytes.size() / 2}) {
            const std::string file = std::string(argv[1]) + "/" + (cut == bytes.size() ? "" : "cut" + std::to_string(cut) + "-") + name;
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(std::min(cut, bytes.size())));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                return 1;
            }
        }
    return 0;
}
