#include "gif_layout.h"

#include <cstring>

namespace plix::imaging {

namespace {

int le16(const std::uint8_t* b) { return b[0] | b[1] << 8; }

// One image: its descriptor, palette, code size and data. False when the file ends inside it.
bool readImage(ByteReader& in) {
    std::uint8_t descriptor[9];
    if (!in.read(descriptor, 9) || !in.skip(3 * gifPaletteEntries(descriptor[8]))) return false;
    return in.next() >= 0 && readGifSubBlocks(in, nullptr);
}

// An extension: its label, then its sub-blocks. False when the file ends inside it.
bool readExtension(ByteReader& in, GifLayout& layout, int& delayMs, std::vector<std::uint8_t>& data) {
    const int kind = in.next();
    if (kind < 0) return false;
    std::size_t first = 0;
    if (!readGifSubBlocks(in, kind == 0xF9 || kind == 0xFF ? &data : nullptr, &first)) return false;
    if (kind == 0xF9 && data.size() >= 3) delayMs = le16(data.data() + 1) * 10;
    // The loop count, in the sub-block after the name: 0 for ever, n for n more plays after the first.
    if (kind == 0xFF && first >= 8 && std::memcmp(data.data(), "NETSCAPE", 8) == 0 && data.size() >= first + 3) {
        const int loops = le16(data.data() + first + 1);
        layout.plays = loops == 0 ? 0 : loops + 1;
    }
    return true;
}

}  // namespace

bool readGifHeader(ByteReader& in, GifScreen& screen) {
    std::uint8_t head[13];
    if (!in.read(head, 13) || std::memcmp(head, "GIF8", 4) != 0 || !in.skip(3 * gifPaletteEntries(head[10])))
        return false;
    screen.width = le16(head + 6);
    screen.height = le16(head + 8);
    return true;
}

int gifPaletteEntries(int packed) { return packed & 0x80 ? 2 << (packed & 7) : 0; }

bool readGifSubBlocks(ByteReader& in, std::vector<std::uint8_t>* into, std::size_t* firstSize) {
    if (into) into->clear();
    for (bool first = true;; first = false) {
        const int n = in.next();
        if (n < 0) return false;
        if (first && firstSize) *firstSize = std::size_t(n);
        if (n == 0) return true;
        if (into) {
            const std::size_t at = into->size();
            into->resize(at + std::size_t(n));
            const std::size_t got = in.readSome(into->data() + at, std::size_t(n));
            if (got != std::size_t(n)) {
                into->resize(at + got);
                return false;
            }
        } else if (!in.skip(n)) {
            return false;
        }
    }
}

GifLayout readGifLayout(const ByteSource& source, const DecodeStop& stop) {
    GifLayout layout;
    ByteReader in(source, stop);
    GifScreen screen;
    if (!readGifHeader(in, screen)) return layout;
    layout.valid = true;
    int delayMs = 0;
    std::vector<std::uint8_t> data;
    for (int c = in.next(); c >= 0; c = in.next()) {
        if (c == 0x3B) break;  // the trailer
        if (c == 0x21) {
            if (!readExtension(in, layout, delayMs, data)) break;
        } else if (c == 0x2C) {
            layout.delaysMs.push_back(delayMs);
            delayMs = 0;
            if (!readImage(in)) break;
            ++layout.wholeFrames;
        } else {
            break;  // not a block a GIF holds
        }
    }
    return layout;
}

}  // namespace plix::imaging
