/*
 * Multiplies alpha into straight pixels, after a colour transform that sees them all as opaque;
 * when every alpha is 255 the second pass is skipped, as it would change nothing.
 */
#include "straight_alpha.h"

#include <cstddef>

namespace plix::imaging {

std::uint32_t premultiplied(std::uint32_t p, std::uint32_t a) {
    if (a == 255) return p;
    // Adding 127 rounds to the nearest: c = 201 at a = 128 gives 25855 / 255 = 101, where plain
    // division gives 100.
    const auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul(p >> 16 & 0xFF) << 16 | mul(p >> 8 & 0xFF) << 8 | mul(p & 0xFF);
}

bool toSrgbPremultiplied(std::uint32_t* first, int width, int rows, int stride, const IColourTransform& colour,
                         std::vector<std::uint8_t>& alphas) {
    alphas.resize(std::size_t(width) * std::size_t(rows));
    bool opaque = true;
    for (int y = 0; y < rows; ++y) {
        std::uint32_t* row = first + std::ptrdiff_t(y) * stride;
        // The alphas lie packed, `width` to a row, whatever the stride of the pixels.
        std::uint8_t* a = alphas.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            a[x] = std::uint8_t(row[x] >> 24);
            opaque = opaque && a[x] == 255;
            row[x] |= 0xFF000000u;
        }
    }
    colour.toSrgb(first, width, rows, stride);
    if (opaque) return true;
    for (int y = 0; y < rows; ++y) {
        std::uint32_t* row = first + std::ptrdiff_t(y) * stride;
        const std::uint8_t* a = alphas.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) row[x] = premultiplied(row[x], a[x]);
    }
    return false;
}

}  // namespace plix::imaging
