#pragma once
// A decode compared with a reference decode by the format's own library: the
// reference's size and pixels, and the pixels a picture holds that differ
// from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/orientation.h"
#include "imaging/pixels.h"
#include "platform/picture.h"

namespace plix::test {

// The straight pixel p (0xAARRGGBB) premultiplied, as the window draws it.
inline std::uint32_t premultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 255) return p;
    const auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul(p >> 16 & 0xFF) << 16 | mul(p >> 8 & 0xFF) << 8 | mul(p & 0xFF);
}

// A reference decode: its size and every pixel, stored (not upright), as the
// decoder should hold them.
struct ReferencePixels {
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The pixel the decoder holds (premultiplied) at (x, y) of the picture, one
// of its known pixels.
inline std::uint32_t held(const Picture& picture, int x, int y) {
    const auto& p = dynamic_cast<const imaging::PixelPicture&>(picture);
    return p.pixels().row(y - picture.known().y)[x - picture.known().x];
}

// How many of the picture's known pixels differ from the reference's, upright
// by `orientation`; the first in *first.
inline int mismatches(const Picture& picture, const ReferencePixels& ref, int orientation, std::string* first) {
    const imaging::Orientation turn(orientation, ref.width, ref.height);
    const PixelRect k = picture.known();
    int bad = 0;
    for (int y = k.y; y < k.bottom(); ++y)
        for (int x = k.x; x < k.right(); ++x) {
            int sx = 0, sy = 0;
            turn.stored(x, y, sx, sy);
            const std::uint32_t got = held(picture, x, y);
            if (got == ref.at(sx, sy) || bad++ > 0) continue;
            *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) + ", not " +
                     std::to_string(ref.at(sx, sy));
        }
    return bad;
}

}  // namespace plix::test
