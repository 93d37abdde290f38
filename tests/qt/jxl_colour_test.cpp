// A JPEG XL picture in another space than sRGB is shown in sRGB by the
// toolkit's colour management, as a JPEG with a profile is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "support/jxl_maker.h"

namespace {

using Rgb = std::array<double, 3>;

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// What a Display P3 colour is in sRGB, from the spaces' published primaries
// (both share D65 and the sRGB curve).
std::uint32_t p3InSrgb(std::uint32_t in) {
    constexpr std::array<Rgb, 3> kP3ToSrgb{
        {{1.2249401, -0.2249404, 0.0}, {-0.0420569, 1.0420571, 0.0}, {-0.0196376, -0.0786361, 1.0982735}}};
    const Rgb lin{srgbToLinear((in >> 16 & 0xFF) / 255.0), srgbToLinear((in >> 8 & 0xFF) / 255.0),
                  srgbToLinear((in & 0xFF) / 255.0)};
    std::uint32_t out = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        const double v = kP3ToSrgb[std::size_t(i)][0] * lin[0] + kP3ToSrgb[std::size_t(i)][1] * lin[1] +
                         kP3ToSrgb[std::size_t(i)][2] * lin[2];
        out |= std::uint32_t(std::lround(255.0 * linearToSrgb(std::clamp(v, 0.0, 1.0)))) << (16 - 8 * i);
    }
    return out;
}

int distance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

std::uint32_t centreOf(const std::vector<std::uint8_t>& bytes) {
    char name[] = "/tmp/plix-jxl-colour-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    const plix::DecodeResult r = decoder.decodeFile(name);
    std::filesystem::remove(name);
    EXPECT_EQ(r.state, plix::DecodeState::Loaded) << r.error;
    return r.picture ? r.picture->pixel(8, 8) : 0;
}

}  // namespace

TEST(JxlColour, PicturesInDisplayP3AreShownInSrgb) {
    const std::uint32_t orange = 0xC86432;
    struct Case {
        const char* what;
        plix::test::JxlRecipe recipe;
        std::uint32_t expected;
        int within;  // the lossy coder moves a channel by a few steps
    };
    const Case cases[] = {
        {"lossless, its pixels in Display P3", {.width = 16, .height = 16, .displayP3 = true, .fill = orange}, p3InSrgb(orange), 3},
        {"lossy, the decoder's sRGB", {.width = 16, .height = 16, .lossless = false, .displayP3 = true, .fill = orange},
         p3InSrgb(orange), 8},
        {"lossless in sRGB", {.width = 16, .height = 16, .fill = orange}, 0xFF000000u | orange, 0},
    };
    // Guards the table against a decoder that ignores the space: P3's orange is visibly redder in sRGB.
    ASSERT_GT(distance(p3InSrgb(orange), orange), 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t got = centreOf(plix::test::makeJxl(c.recipe));
        EXPECT_LE(distance(got, c.expected), c.within) << std::hex << got << " for " << c.expected;
    }
}
