#pragma once
// GIF files made byte by byte: a logical screen with a global palette, an
// optional loop count, and frames with their place, delay, disposal and
// transparent index, interlaced or with a palette of their own. The pixels
// are palette indices. Plainly, the LZW stream
// starts over before every third pixel, so each code stays three bits wide;
// packed, it is compressed as encoders write it, codes growing to 12 bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

namespace plix::test {

// The four colours of every made GIF's palette.
inline constexpr std::uint32_t kGifPalette[4] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

enum class GifDisposal { None = 1, Background = 2, Previous = 3 };

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height indices 0..3, row by row
    int delayCs = 10;                  // hundredths of a second
    GifDisposal disposal = GifDisposal::None;
    int transparent = -1;              // the index that leaves the pixel below, -1: none
    bool interlaced = false;           // rows written every eighth from 0, from 4, every fourth from 2, every second from 1
    std::vector<std::uint32_t> localPalette;  // four colours of the frame's own, or none
};

struct GifRecipe {
    int width = 4, height = 4;
    int background = 0;               // palette index
    std::optional<int> loops;         // the NETSCAPE2.0 loop count; none: no extension
    std::vector<GifFrame> frames;
    bool packed = false;
    bool neverClear = false;  // packed: a full table is kept to the end, as some encoders do
};

// A frame over the whole screen of one index.
inline GifFrame gifFill(const GifRecipe& s, std::uint8_t index, int delayCs = 10) {
    GifFrame f;
    f.width = s.width;
    f.height = s.height;
    f.pixels.assign(std::size_t(s.width) * std::size_t(s.height), index);
    f.delayCs = delayCs;
    return f;
}

// A frame of w x h at (x, y) whose indices are noise over the four colours,
// drawn on from `seed`.
inline GifFrame gifNoise(int x, int y, int w, int h, std::uint32_t& seed) {
    GifFrame f;
    f.left = x;
    f.top = y;
    f.width = w;
    f.height = h;
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        f.pixels.push_back(std::uint8_t(seed >> 16 & 3));
    }
    return f;
}

// An animation whose frames are drawn each way the format has: packed codes,
// partial and interlaced frames, a palette of a frame's own, a transparent
// colour, and each disposal. 24 x 20, played for ever.
inline GifRecipe gifAnimatedEveryWay() {
    GifRecipe s;
    s.width = 24;
    s.height = 20;
    s.packed = true;
    s.loops = 0;
    std::uint32_t seed = 99;
    auto frame = [&seed](int x, int y, int w, int h) { return gifNoise(x, y, w, h, seed); };
    s.frames = {frame(0, 0, 24, 20), frame(3, 2, 10, 9), frame(8, 6, 16, 14), frame(0, 0, 7, 13), frame(20, 16, 9, 9)};
    s.frames[1].disposal = GifDisposal::Previous;
    s.frames[1].transparent = 2;
    s.frames[2].disposal = GifDisposal::Background;
    s.frames[2].interlaced = true;
    s.frames[3].localPalette = {0xFF204060u, 0xFF80A0C0u, 0xFFE0C0A0u, 0xFF604020u};
    return s;
}

namespace gifdetail {

inline void le16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8 & 0xFF));
}

// Codes packed from the low bit up.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint32_t acc = 0;
    int bits = 0;
    void put(int code, int width) {
        acc |= std::uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(std::uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    void flush() {
        if (bits > 0) bytes.push_back(std::uint8_t(acc & 0xFF));
        acc = 0;
        bits = 0;
    }
};

inline std::vector<std::uint8_t> plainCodes(const std::vector<std::uint8_t>& pixels) {
    constexpr int kClear = 4, kEnd = 5;
    BitWriter w;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0) w.put(kClear, 3);
        w.put(pixels[i] & 3, 3);
    }
    w.put(kEnd, 3);
    w.flush();
    return w.bytes;
}

// LZW over a minimum code size of 2: a code is written one bit wider once the
// reader's table will have outgrown its width, and the table starts over when full.
inline std::vector<std::uint8_t> packedCodes(const std::vector<std::uint8_t>& pixels, bool neverClear) {
    constexpr int kClear = 4, kEnd = 5, kFirst = 6, kFull = 4096;
    BitWriter w;
    std::map<std::uint32_t, int> table;
    int width = 3, next = kFirst;
    w.put(kClear, width);
    if (pixels.empty()) {
        w.put(kEnd, width);
        w.flush();
        return w.bytes;
    }
    int prefix = pixels[0] & 3;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int k = pixels[i] & 3;
        const std::uint32_t key = std::uint32_t(prefix) << 8 | std::uint32_t(k);
        if (auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        w.put(prefix, width);
        if (next == kFull) {  // kept full: no more strings
            prefix = k;
            continue;
        }
        table[key] = next++;
        if (next > (1 << width) && width < 12) ++width;
        if (next == kFull && !neverClear) {
            w.put(kClear, width);
            table.clear();
            width = 3;
            next = kFirst;
        }
        prefix = k;
    }
    w.put(prefix, width);
    if (next == (1 << width) && width < 12) ++width;  // the reader adds one more entry on the last code
    w.put(kEnd, width);
    w.flush();
    return w.bytes;
}

inline std::vector<std::uint8_t> interlacedRows(const GifFrame& f) {
    std::vector<std::uint8_t> rows;
    for (const auto& [from, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = from; y < f.height; y += step)
            rows.insert(rows.end(), f.pixels.begin() + std::ptrdiff_t(y * f.width),
                        f.pixels.begin() + std::ptrdiff_t((y + 1) * f.width));
    return rows;
}

inline void imageData(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& pixels, bool packed,
                      bool neverClear) {
    const std::vector<std::uint8_t> bytes = packed ? packedCodes(pixels, neverClear) : plainCodes(pixels);
    out.push_back(2);  // the minimum code size
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, bytes.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
}

inline void palette(std::vector<std::uint8_t>& out, const std::uint32_t* colours) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(std::uint8_t(colours[i] >> 16));
        out.push_back(std::uint8_t(colours[i] >> 8));
        out.push_back(std::uint8_t(colours[i]));
    }
}

inline void frame(std::vector<std::uint8_t>& out, const GifFrame& f, const GifRecipe& s) {
    const std::uint8_t control[] = {0x21, 0xF9, 4,
                                    std::uint8_t(int(f.disposal) << 2 | (f.transparent >= 0 ? 1 : 0))};
    out.insert(out.end(), std::begin(control), std::end(control));
    le16(out, f.delayCs);
    out.push_back(std::uint8_t(f.transparent >= 0 ? f.transparent : 0));
    out.push_back(0);
    out.push_back(0x2C);
    le16(out, f.left);
    le16(out, f.top);
    le16(out, f.width);
    le16(out, f.height);
    const bool local = f.localPalette.size() == 4;
    out.push_back(std::uint8_t((local ? 0x81 : 0) | (f.interlaced ? 0x40 : 0)));
    if (local) palette(out, f.localPalette.data());
    imageData(out, f.interlaced ? interlacedRows(f) : f.pixels, s.packed, s.neverClear);
}

}  // namespace gifdetail

inline std::vector<std::uint8_t> makeGif(const GifRecipe& s) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    gifdetail::le16(out, s.width);
    gifdetail::le16(out, s.height);
    out.push_back(0xF1);  // a global palette of 4 entries, 8 bits a primary
    out.push_back(std::uint8_t(s.background));
    out.push_back(0);
    gifdetail::palette(out, kGifPalette);
    if (s.loops) {
        const std::uint8_t app[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
        out.insert(out.end(), std::begin(app), std::end(app));
        gifdetail::le16(out, *s.loops);
        out.push_back(0);
    }
    for (const GifFrame& f : s.frames) gifdetail::frame(out, f, s);
    out.push_back(0x3B);
    return out;
}

}  // namespace plix::test
