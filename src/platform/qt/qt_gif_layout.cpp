/*
 * Walks a GIF's blocks front to back in a single pass and gathers the delays, the number of
 * complete frames and the play count. After the one seek to the start, each helper that succeeds
 * leaves the device just behind what it read, so the next byte introduces the next block. A delay
 * is carried from a control extension to the image after it. Where the data ends early the walk
 * stops and returns what it has so far.
 */
#include "qt_gif_layout.h"

#include <cstring>

namespace plix::qt {

namespace {

int le16(const std::uint8_t* b) { return b[0] | b[1] << 8; }

bool skip(QIODevice& d, qint64 n) { return n == 0 || d.skip(n) == n; }

// One image: its descriptor, palette, code size and data. False when the file ends inside it.
bool readImage(QIODevice& d) {
    std::uint8_t descriptor[9];
    if (d.read(reinterpret_cast<char*>(descriptor), 9) != 9 || !skip(d, 3 * gifPaletteEntries(descriptor[8])))
        return false;
    char codeSize = 0;
    return d.getChar(&codeSize) && readGifSubBlocks(d, nullptr);
}

}  // namespace

// Bit 7 announces the palette and the low three bits size it: 0x80 gives 2 entries, 0x87 gives
// 256, which take 768 bytes.
int gifPaletteEntries(int packed) { return packed & 0x80 ? 2 << (packed & 7) : 0; }

bool readGifSubBlocks(QIODevice& d, std::vector<std::uint8_t>* into, std::size_t* firstSize) {
    if (into) into->clear();
    for (bool first = true;; first = false) {
        char size = 0;
        if (!d.getChar(&size)) return false;
        // Through unsigned char, because where char is signed a length of 200 would come out as
        // -56.
        const int n = static_cast<unsigned char>(size);
        if (first && firstSize) *firstSize = std::size_t(n);
        if (n == 0) return true;
        if (into) {
            const std::size_t at = into->size();
            into->resize(at + std::size_t(n));
            if (d.read(reinterpret_cast<char*>(into->data() + at), n) != n) return false;
        } else if (!skip(d, n)) {
            return false;
        }
    }
}

GifLayout readGifLayout(QIODevice& d) {
    GifLayout layout;
    if (!d.seek(0)) return layout;
    std::uint8_t head[13];
    if (d.read(reinterpret_cast<char*>(head), 13) != 13 || std::memcmp(head, "GIF8", 4) != 0 ||
        !skip(d, 3 * gifPaletteEntries(head[10])))
        return layout;
    layout.valid = true;
    int delayMs = 0;
    std::vector<std::uint8_t> data;
    for (char c = 0; d.getChar(&c);) {
        if (c == 0x3B) break;  // the trailer
        if (c == 0x21) {
            char label = 0;
            if (!d.getChar(&label)) break;
            const int kind = static_cast<unsigned char>(label);
            std::size_t first = 0;
            if (!readGifSubBlocks(d, kind == 0xF9 || kind == 0xFF ? &data : nullptr, &first)) break;
            // Stored low byte first, in hundredths of a second, behind a flags byte: 0A 00 is 10,
            // so 100 ms.
            if (kind == 0xF9 && data.size() >= 3) delayMs = le16(data.data() + 1) * 10;
            // The loop count, in the sub-block after the name: 0 for ever, n for n more plays after the first.
            if (kind == 0xFF && first >= 8 && std::memcmp(data.data(), "NETSCAPE", 8) == 0 && data.size() >= first + 3) {
                // One byte sits between the name and the count: after an 11-byte name the count is
                // at data[12] and data[13].
                const int loops = le16(data.data() + first + 1);
                layout.plays = loops == 0 ? 0 : loops + 1;
            }
        } else if (c == 0x2C) {
            // Added before the image is read, so a frame cut short has a delay but is missing from
            // wholeFrames.
            layout.delaysMs.push_back(delayMs);
            delayMs = 0;
            if (!readImage(d)) break;
            ++layout.wholeFrames;
        } else {
            break;  // not a block a GIF holds
        }
    }
    return layout;
}

}  // namespace plix::qt
