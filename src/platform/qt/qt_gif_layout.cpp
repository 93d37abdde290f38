#include "qt_gif_layout.h"

#include <QByteArray>

namespace plix::qt {

namespace {

int byteAt(const QByteArray& b, int i) { return static_cast<unsigned char>(b[i]); }
int le16(const QByteArray& b, int i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }

bool skip(QIODevice& d, qint64 n) { return n == 0 || d.skip(n) == n; }

// The data sub-blocks up to their terminator; `kept` gets the first ones.
bool readSubBlocks(QIODevice& d, QByteArray* kept = nullptr, int keep = 0) {
    for (int i = 0;; ++i) {
        char size = 0;
        if (!d.getChar(&size)) return false;
        const int n = static_cast<unsigned char>(size);
        if (n == 0) return true;
        if (i < keep) {
            kept[i] = d.read(n);
            if (kept[i].size() != n) return false;
        } else if (!skip(d, n)) {
            return false;
        }
    }
}

int paletteBytes(int packed) { return packed & 0x80 ? 3 * (2 << (packed & 7)) : 0; }

// One image: its descriptor, palette, code size and data. False when the file ends inside it.
bool readImage(QIODevice& d) {
    const QByteArray descriptor = d.read(9);
    if (descriptor.size() != 9 || !skip(d, paletteBytes(byteAt(descriptor, 8)))) return false;
    char codeSize = 0;
    return d.getChar(&codeSize) && readSubBlocks(d);
}

}  // namespace

GifLayout readGifLayout(QIODevice& d) {
    GifLayout layout;
    if (!d.seek(0)) return layout;
    const QByteArray head = d.read(13);
    if (head.size() != 13 || !head.startsWith("GIF8") || !skip(d, paletteBytes(byteAt(head, 10)))) return layout;
    layout.valid = true;
    int delayMs = 0;
    for (char c = 0; d.getChar(&c);) {
        if (c == 0x3B) break;  // the trailer
        if (c == 0x21) {
            char label = 0;
            QByteArray blocks[2];
            if (!d.getChar(&label) || !readSubBlocks(d, blocks, 2)) break;
            const QByteArray& control = blocks[0];
            if (static_cast<unsigned char>(label) == 0xF9 && control.size() >= 3) delayMs = le16(control, 1) * 10;
            // The loop count: 0 for ever, n for n more plays after the first.
            if (static_cast<unsigned char>(label) == 0xFF && blocks[0].startsWith("NETSCAPE") && blocks[1].size() >= 3) {
                const int loops = le16(blocks[1], 1);
                layout.plays = loops == 0 ? 0 : loops + 1;
            }
        } else if (c == 0x2C) {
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
