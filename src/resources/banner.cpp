// The credits banner: the committed brush lettering of the product name with the maker's
// name lettered beneath it in the pixel font.
#include <cstdint>
#include <string>

#include "art_data.h"
#include "pixel_font.h"
#include "platform/utf8.h"
#include "resources.h"

namespace plix::resources {
namespace {

constexpr int kNameTop = 58;  // the lettering leaves the rows from here to the bottom white
constexpr int kMargin = 4;    // kept clear at the left and right of the name

std::uint32_t readLe(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::u32string trimmed(std::u32string t) {
    while (!t.empty() && t.back() == U' ') t.pop_back();
    std::size_t lead = 0;
    while (lead < t.size() && t[lead] == U' ') ++lead;
    return t.substr(lead);
}

// At double size every pixel of the font is drawn one column wider, so that the name stands
// up beside the heavy brush strokes.
int penWidth(int scale) { return scale == 2 ? 3 : scale; }

// Width in pixels of `count` letters at `scale`.
int spanOf(std::size_t count, int scale) {
    return count == 0 ? 0 : (static_cast<int>(count) * font::kAdvance - 1) * scale + penWidth(scale) - scale;
}

}  // namespace

std::vector<unsigned char> composeBanner(std::string_view maker) {
    std::vector<unsigned char> bmp(art::kBannerLettering, art::kBannerLettering + art::kBannerLetteringSize);
    if (bmp.size() < 62 || bmp[0] != 'B' || bmp[1] != 'M' || readLe(bmp, 28, 2) != 1) return bmp;
    const std::size_t offset = readLe(bmp, 10, 4);
    const std::size_t palette = 14 + readLe(bmp, 14, 4);
    const int width = static_cast<int>(readLe(bmp, 18, 4));
    const int height = static_cast<int>(readLe(bmp, 22, 4));  // positive: rows stored bottom-up
    const std::size_t stride = static_cast<std::size_t>((width + 31) / 32) * 4;
    if (palette + 8 > offset || offset + stride * static_cast<std::size_t>(height) > bmp.size()) return bmp;
    // The ink is the darker of the two palette entries.
    auto brightness = [&](std::size_t entry) { return bmp[entry] + bmp[entry + 1] + bmp[entry + 2]; };
    const bool inkIsOne = brightness(palette + 4) < brightness(palette);

    auto put = [&](int x, int y) {
        if (x < 0 || y < kNameTop || x >= width || y >= height) return;
        const std::size_t at = offset + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x / 8);
        const auto bit = static_cast<unsigned char>(0x80u >> (x % 8));
        bmp[at] = static_cast<unsigned char>(inkIsOne ? (bmp[at] | bit) : (bmp[at] & ~bit));
    };

    // Twice the font's size when the name fits so, else its own size, cut where it runs out of room.
    std::u32string text = trimmed(utf8::decode(maker));
    const int room = width - 2 * kMargin;
    const int scale = spanOf(text.size(), 2) <= room ? 2 : 1;
    while (!text.empty() && spanOf(text.size(), scale) > room) text.pop_back();
    const int left = (width - spanOf(text.size(), scale)) / 2;
    const int top = kNameTop + (height - kNameTop - font::kCellHeight * scale) / 2;
    const int pen = penWidth(scale);

    for (std::size_t i = 0; i < text.size(); ++i) {
        const int x0 = left + static_cast<int>(i) * font::kAdvance * scale;
        for (int gy = 0; gy < font::kCellHeight; ++gy)
            for (int gx = 0; gx < font::kGlyphWidth; ++gx) {
                if (!font::ink(text[i], gx, gy)) continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < pen; ++sx) put(x0 + gx * scale + sx, top + gy * scale + sy);
            }
    }
    return bmp;
}

}  // namespace plix::resources
