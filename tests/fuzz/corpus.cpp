/*
 * Builds picture files in memory, some byte by byte and some through Qt's image writers, then
 * derives damaged ones by cutting them, flipping bits or overwriting the declared size. One block
 * pattern and one palette colour nearly all the pictures. The valid set is the base of both the
 * seeds and the bad files, and the bad files pick some of its members by index, so its order
 * matters. Each sample carries the outcome and size expected of the decoder. The last function is
 * a check on GIF playback rather than a maker of files.
 */
#include "corpus.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "imaging/decode_limits.h"
#include "imaging/gif_frames.h"
#include "support/gif_maker.h"

namespace plix::corpus {

namespace {

using Bytes = std::vector<unsigned char>;

// The size of the pictures in the window walk: large enough to show beside the
// position badge in the window's top-left corner.
constexpr int kWalkWidth = 160;
constexpr int kWalkHeight = 240;

// Low byte first, as BMP, GIF and little-endian TIFF store numbers: 0x1234 is appended as 34 12.
// Bits above the sixteenth are dropped.
void u16le(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// A negative int cast to uint32_t by the caller comes out in two's complement, which is how a
// top-down BMP's height is stored.
void u32le(Bytes& b, std::uint32_t v) {
    u16le(b, v & 0xFFFF);
    u16le(b, v >> 16);
}

// Overwrites four bytes in place and never grows b, so at + 3 must lie inside it.
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// A pattern of blocks, so that a wrong row or column shows.
int colourIndex(int x, int y, int colours) { return (x / 12 + (y / 8) * 3) % colours; }

// The first two colours are black and white, so a 1-bit picture uses just those. From 8 on they
// are computed modulo 256: 8 gives 296, 728 and 424, that is (40, 216, 168).
QRgb paletteColour(int i) {
    static const QRgb table[] = {qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(220, 40, 40),  qRgb(40, 200, 60),
                                 qRgb(40, 60, 220), qRgb(240, 220, 30),  qRgb(200, 40, 200), qRgb(30, 200, 220)};
    return i < 8 ? table[i] : qRgb((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 53) & 0xFF);
}

QRgb patternColour(int x, int y) { return paletteColour(colourIndex(x, y, 16)); }

// ------------------------------------------------------------------ BMP

void bmpHeaders(Bytes& b, int w, int h, int bits, std::uint32_t compression, int colours, int extra) {
    // Rows are padded to whole 32-bit words: 48 pixels at 1 bit need 6 bytes and take 8. makeBmp
    // pads its rows to the same length, and the two must agree.
    const int stride = (w * bits + 31) / 32 * 4;
    // The pixels start after the file header (14), the info header (40), the colour masks and four
    // bytes per palette entry: 54 + 1024 = 1078 at 8 bits, 54 + 12 = 66 at 16.
    const std::uint32_t offset = std::uint32_t(14 + 40 + extra + colours * 4);
    b.push_back('B');
    b.push_back('M');
    // h is negative for a top-down file, so sizes use its absolute value, while the height field
    // below keeps the sign that marks the row order.
    u32le(b, offset + std::uint32_t(stride * std::abs(h)));
    u32le(b, 0);
    u32le(b, offset);
    u32le(b, 40);
    u32le(b, std::uint32_t(w));
    u32le(b, std::uint32_t(h));
    u16le(b, 1);
    u16le(b, unsigned(bits));
    u32le(b, compression);
    u32le(b, std::uint32_t(stride * std::abs(h)));
    u32le(b, 2835);
    u32le(b, 2835);
    u32le(b, std::uint32_t(colours));
    u32le(b, 0);
}

// Must be called with x rising from 0 on a row that starts empty: below 8 bits it opens a new byte
// at each byte's first pixel and then ORs into the last one.
void bmpPixel(Bytes& row, int x, int y, int bits) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    const QRgb c = colours ? paletteColour(colourIndex(x, y, colours)) : patternColour(x, y);
    if (bits == 1 || bits == 4) {
        const int perByte = 8 / bits;
        if (x % perByte == 0) row.push_back(0);
        // The leftmost pixel takes the highest bits: at 4 bits x = 0 shifts by 4 and x = 1 by 0,
        // at 1 bit x = 0 shifts by 7.
        row.back() |= static_cast<unsigned char>(colourIndex(x, y, colours) << (8 - bits * (x % perByte + 1)));
    } else if (bits == 8) {
        row.push_back(static_cast<unsigned char>(colourIndex(x, y, colours)));
    } else if (bits == 16) {  // 5-6-5
        // (220, 40, 40) becomes 27, 10 and 5, packed as 0xD945. The layout must match the masks
        // makeBmp writes.
        u16le(row, unsigned((qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | qBlue(c) >> 3));
    } else {
        // BMP stores blue first, then green and red.
        row.insert(row.end(), {static_cast<unsigned char>(qBlue(c)), static_cast<unsigned char>(qGreen(c)),
                               static_cast<unsigned char>(qRed(c))});
        if (bits == 32) row.push_back(255);
    }
}

Bytes makeBmp(int w, int h, int bits, bool topDown) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    // Without masks a 16-bit BMP is read as 5-5-5, so this depth declares compression 3 (bit
    // fields) and puts three masks of four bytes after the info header.
    const bool fields = bits == 16;
    Bytes b;
    bmpHeaders(b, w, topDown ? -h : h, bits, fields ? 3 : 0, colours, fields ? 12 : 0);
    if (fields) {
        u32le(b, 0xF800);
        u32le(b, 0x07E0);
        u32le(b, 0x001F);
    }
    // Palette entries are blue, green, red and a zero byte. At 16 bits and more colours is 0 and
    // no palette is written.
    for (int i = 0; i < colours; ++i) {
        const QRgb c = paletteColour(i);
        b.insert(b.end(), {static_cast<unsigned char>(qBlue(c)), static_cast<unsigned char>(qGreen(c)),
                           static_cast<unsigned char>(qRed(c)), 0});
    }
    for (int r = 0; r < h; ++r) {
        // A BMP is stored bottom row first unless its height is negative: with h = 32 the first
        // stored row is y = 31.
        const int y = topDown ? r : h - 1 - r;
        Bytes row;
        for (int x = 0; x < w; ++x) bmpPixel(row, x, y, bits);
        row.resize((row.size() + 3) / 4 * 4, 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// ------------------------------------------------------------------ GIF

// 8-bit codes with a clear code every 100 pixels, so that the code table never
// grows past 8 bits: each code is one byte.
void gifFrame(Bytes& g, int w, int h, bool interlaced, int shift) {
    g.insert(g.end(), {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00});  // 100 ms, no transparency
    g.push_back(',');
    u16le(g, 0);
    u16le(g, 0);
    u16le(g, unsigned(w));
    u16le(g, unsigned(h));
    g.push_back(interlaced ? 0x40 : 0x00);
    g.push_back(7);  // the smallest code size: 128 colours, clear 128, end 129
    Bytes codes;
    for (int i = 0; i < w * h; ++i) {
        // The first code of the stream is a clear, as i starts at 0. After a clear 100 pixels add
        // 99 table entries, codes 130 to 228, short of the 256 at which codes would widen to 9
        // bits.
        if (i % 100 == 0) codes.push_back(128);
        codes.push_back(static_cast<unsigned char>(colourIndex(i % w, i / w + shift, 16)));
    }
    codes.push_back(129);
    // GIF data goes in blocks of at most 255 bytes, each after its length. A 48 x 32 frame has
    // 1536 pixels, 16 clears and an end code: 1553 bytes, so six full blocks and one of 23.
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        g.push_back(static_cast<unsigned char>(n));
        g.insert(g.end(), codes.begin() + long(at), codes.begin() + long(at + n));
    }
    // A block of length 0 ends the frame's data.
    g.push_back(0);
}

Bytes makeGif(int w, int h, bool interlaced, int frames) {
    const char* magic = interlaced ? "GIF87a" : "GIF89a";
    Bytes g(magic, magic + 6);
    u16le(g, unsigned(w));
    u16le(g, unsigned(h));
    g.insert(g.end(), {0xF6, 0, 0});  // a global table of 128 colours
    for (int i = 0; i < 128; ++i) {
        const QRgb c = paletteColour(i);
        g.insert(g.end(), {static_cast<unsigned char>(qRed(c)), static_cast<unsigned char>(qGreen(c)),
                           static_cast<unsigned char>(qBlue(c))});
    }
    // A shift of 8 rows is one block of the pattern, so each frame differs from the one before.
    for (int f = 0; f < frames; ++f) gifFrame(g, w, h, interlaced, f * 8);
    g.push_back(';');
    return g;
}

// ------------------------------------------------------------------ Qt's writers

QImage patternImage(int w, int h, QImage::Format format) {
    // Painted in ARGB32, where setPixel takes a colour as it is; in an indexed format it would
    // take a palette index.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, patternColour(x, y));
    return image.convertToFormat(format);
}

// A failed write is only reported on stderr: the caller gets whatever reached the buffer, perhaps
// nothing.
Bytes written(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) std::fprintf(stderr, "cannot write %s: %s\n", format, qPrintable(writer.errorString()));
    return Bytes(bytes.begin(), bytes.end());
}


// Icon and cursor files share one layout, so a cursor is the written icon with the type changed at
// byte 2 and the first directory entry's bytes 10 to 13 replaced by the hot spot, two
// little-endian numbers.
Bytes makeIcon(int w, int h, bool cursor) {
    QImage icon = patternImage(w, h, QImage::Format_ARGB32);
    for (int x = 0; x < w; ++x) icon.setPixel(x, h - 1, qRgba(0, 0, 0, 0));  // a transparent row
    Bytes b = written(icon, "ico");
    if (cursor && b.size() > 10) {
        b[2] = 2;     // CUR
        b[10] = 3;    // the hot spot (3, 5) where an icon keeps planes and depth
        b[11] = 0;
        b[12] = 5;
        b[13] = 0;
    }
    return b;
}

// ------------------------------------------------------------------ other formats

Bytes makeTiff() {  // 2 x 2 grey pixels, uncompressed, little-endian
    Bytes t{'I', 'I', 42, 0};
    u32le(t, 8);
    // Each entry is a tag, a type (3 is a 16-bit value, 4 a 32-bit one) and a value. TIFF wants
    // the tags in rising order.
    const unsigned entries[][3] = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1},
                                   {262, 3, 1}, {273, 4, 0}, {277, 3, 1}, {278, 3, 2}, {279, 4, 4}};
    // Header, entry count, nine entries of 12 bytes and the link to the next directory come to
    // 122, where the pixels start. Adding an entry means changing both nines.
    const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
    u16le(t, 9);
    for (const auto& e : entries) {
        u16le(t, e[0]);
        u16le(t, e[1]);
        u32le(t, 1);
        const std::uint32_t value = e[0] == 273 ? data : e[2];
        // The value field is four bytes wide, so a 16-bit value is followed by two zero bytes to
        // keep the entry at 12.
        if (e[1] == 3) {
            u16le(t, value);
            u16le(t, 0);
        } else {
            u32le(t, value);
        }
    }
    u32le(t, 0);
    t.insert(t.end(), {0x20, 0x60, 0xA0, 0xE0});
    return t;
}

Bytes makeWebp() {
    Bytes w{'R', 'I', 'F', 'F'};
    // Counts what follows it: 4 for WEBP, 8 for the chunk's name and length, and its 18 bytes of
    // data.
    u32le(w, 30);
    w.insert(w.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    u32le(w, 18);
    w.insert(w.end(), {0x2F, 0x01, 0x40, 0x00, 0x00, 0x07, 0x10, 0x11, 0xFD, 0x0F, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    return w;
}

Bytes makeIcns() {
    // Lengths here are big-endian and include their own headers: 24 for the file, 16 for the
    // entry, which leaves 8 bytes of data.
    Bytes i{'i', 'c', 'n', 's', 0, 0, 0, 24, 'i', 's', '3', '2', 0, 0, 0, 16};
    i.insert(i.end(), 8, 0x7F);
    return i;
}

// ------------------------------------------------------------------ damage

// The declared size set to 60000 x 60000, the rest as it was.
Bytes declareHuge(Bytes b, const std::string& format) {
    if (format == "bmp") {
        put32le(b, 18, 60000);
        put32le(b, 22, 60000);
    } else if (format == "gif") {
        // The offsets fit makeGif's layout alone: 13 bytes of header, 384 of palette and 8 of
        // frame control put the frame's comma at 405, its width at 410 and its height at 412.
        for (std::size_t at : {std::size_t(6), std::size_t(8), std::size_t(410), std::size_t(412)}) {  // screen, frame
            // 60000 is 0xEA60, low byte first here and high byte first in the JPEG branch.
            b[at] = 0x60;
            b[at + 1] = 0xEA;
        }
    } else {  // JPEG: the frame header's height and width
        // Looks for the first baseline or progressive frame marker from just after the two-byte
        // start marker. Length and precision take the three bytes after it, so height is at +5 and
        // width at +7. If none is found, the bytes come back unchanged.
        for (std::size_t at = 2; at + 9 < b.size(); ++at)
            if (b[at] == 0xFF && (b[at + 1] == 0xC0 || b[at + 1] == 0xC2)) {
                b[at + 5] = 0xEA;
                b[at + 6] = 0x60;
                b[at + 7] = 0xEA;
                b[at + 8] = 0x60;
                break;
            }
    }
    return b;
}

std::vector<std::size_t> cutPoints(std::size_t size) {
    std::vector<std::size_t> at{1, 2, 6, 14, 26, 54, size / 4, size / 2, size * 3 / 4, size - 1};
    // std::unique removes only neighbours that are equal, so the sort must come first.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    // Keeps cuts that leave at least one byte and lose at least one: for size 40 the 54 goes. For
    // size 0 size - 1 wraps to a huge value and is removed here as well.
    at.erase(std::remove_if(at.begin(), at.end(), [size](std::size_t n) { return n == 0 || n >= size; }), at.end());
    return at;
}

// The dot stays with the extension. The name must have one, as substr throws when rfind finds
// nothing.
std::string extensionOf(const std::string& name) { return name.substr(name.rfind('.')); }
std::string stemOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

// Padded to three digits, 7 gives b007-, so up to 999 sorting by name keeps the order of making.
std::string numbered(std::size_t number, const std::string& rest) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "b%03zu-", number);
    return prefix + rest;
}

}  // namespace

namespace {

Bytes animatedEveryWay() {
    const std::vector<std::uint8_t> bytes = test::makeGif(test::gifAnimatedEveryWay());
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

// badFiles takes members 4 (24-bit BMP), 7 (baseline JPEG) and 10 (two-frame GIF) by index, so a
// new sample goes at the end or those indices change with it.
std::vector<Sample> validSamples(int w, int h) {
    const QImage colour = patternImage(w, h, QImage::Format_RGB32);
    std::vector<Sample> s;
    for (int bits : {1, 4, 8, 16, 24, 32})
        s.push_back({"bmp" + std::to_string(bits) + ".bmp", makeBmp(w, h, bits, false), Expect::Loads, w, h});
    s.push_back({"bmp24-top-down.bmp", makeBmp(w, h, 24, true), Expect::Loads, w, h});
    s.push_back({"baseline.jpg", written(colour, "jpeg"), Expect::Loads, w, h});
    s.push_back({"progressive.jpg", written(colour, "jpeg", true), Expect::Loads, w, h});
    s.push_back({"grey.jpeg", written(colour.convertToFormat(QImage::Format_Grayscale8), "jpeg"), Expect::Loads, w, h});
    s.push_back({"two-frames.gif", makeGif(w, h, false, 2), Expect::Loads, w, h});
    s.push_back({"interlaced.gif", makeGif(w, h, true, 1), Expect::Loads, w, h});
    s.push_back({"icon.ico", makeIcon(w, h, false), Expect::Loads, w, h});
    s.push_back({"cursor.ico", makeIcon(w, h, true), Expect::Loads, w, h});
    return s;
}

std::vector<Sample> seeds() {
    const std::vector<Sample> valid = validSamples();
    std::vector<Sample> s = valid;
    // Walks valid while s grows: pushing into the vector being walked could move its elements and
    // leave v dangling.
    for (const Sample& v : valid) {
        const Bytes& b = v.bytes;
        for (std::size_t cut : {std::size_t(30), b.size() / 2})
            s.push_back({stemOf(v.name) + "-cut" + std::to_string(cut) + extensionOf(v.name),
                         Bytes(b.begin(), b.begin() + long(std::min(cut, b.size()))), Expect::Either, 0, 0});
    }
    // The size here must be the one the recipe in gif_maker declares.
    s.push_back({"animated-every-way.gif", animatedEveryWay(), Expect::Loads, 24, 20});
    return s;
}

std::vector<Sample> badFiles() {
    const std::vector<Sample> valid = validSamples(kWalkWidth, kWalkHeight);
    std::vector<Sample> out;
    // The number is the count so far plus one, so a file added in the middle renumbers all after
    // it.
    auto add = [&out](const std::string& rest, Bytes bytes, Expect expect = Expect::Either, int w = 0, int h = 0) {
        out.push_back({numbered(out.size() + 1, rest), std::move(bytes), expect, w, h});
    };
    for (const Sample& v : valid)
        for (std::size_t cut : cutPoints(v.bytes.size()))
            add(stemOf(v.name) + "-cut" + std::to_string(cut) + extensionOf(v.name),
                Bytes(v.bytes.begin(), v.bytes.begin() + long(cut)));
    // The standard fixes mt19937's output, so plain remainders give the same values on any
    // platform, which a library distribution would not promise.
    std::mt19937 random(20261220);  // the same flips on every run
    for (const Sample& v : valid)
        for (int k = 0; k < 4; ++k) {
            // A fresh copy for each variant, so flips do not pile up from one to the next.
            Bytes b = v.bytes;
            // Half of them in the headers, the others anywhere.
            const std::size_t reach = k % 2 == 0 ? std::min<std::size_t>(b.size(), 64) : b.size();
            const std::uint32_t flips = 1 + random() % 3;
            // Since C++17 the right side is evaluated first, so the bit is drawn before the
            // offset. Two flips may hit the same bit and cancel out, which Expect::Either allows.
            for (std::uint32_t f = 0; f < flips; ++f) b[random() % reach] ^= static_cast<unsigned char>(1u << (random() % 8));
            add(stemOf(v.name) + "-flip" + std::to_string(k) + extensionOf(v.name), std::move(b));
        }
    add("huge.bmp", declareHuge(valid[4].bytes, "bmp"), Expect::Fails);
    add("huge.jpg", declareHuge(valid[7].bytes, "jpeg"), Expect::Fails);
    add("huge.gif", declareHuge(makeGif(kWalkWidth, kWalkHeight, false, 1), "gif"), Expect::Fails);
    // Expected to load under the wrong extension, as are the BMP and GIF bytes below: the content
    // must decide, not the name.
    add("png-bytes.jpg", written(patternImage(kWalkWidth, kWalkHeight, QImage::Format_RGB32), "png"), Expect::Loads, kWalkWidth, kWalkHeight);
    add("tiff-bytes.jpg", makeTiff(), Expect::Fails);
    add("webp-bytes.gif", makeWebp(), Expect::Fails);
    add("icns-bytes.ico", makeIcns(), Expect::Fails);
    add("empty.bmp", {}, Expect::Fails);
    add("bmp-bytes.jpg", valid[4].bytes, Expect::Loads, kWalkWidth, kWalkHeight);
    add("gif-bytes.bmp", valid[10].bytes, Expect::Loads, kWalkWidth, kWalkHeight);
    return out;
}

bool writeAll(const std::vector<Sample>& samples, const std::string& folder) {
    std::error_code ec;
    // With an error code this does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    for (const Sample& s : samples) {
        std::ofstream out(folder + "/" + s.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
        // A stream that did not open fails its write as well, so one test covers both. Files
        // written before the failure stay in the folder.
        if (!out) return false;
    }
    return true;
}

bool framesKeepTheirScreen(const unsigned char* data, std::size_t size, int w, int h, std::size_t limitBytes) {
    // The size is tested before the bytes are compared, so shorter input is never read past its
    // end. GIF8 begins both GIF87a and GIF89a.
    if (size < 4 || std::memcmp(data, "GIF8", 4) != 0 || !imaging::DecodeLimits(limitBytes).gifMayPlay(w, h)) return true;
    const imaging::MemoryBytes bytes(data, size);
    imaging::GifFrameDecoder frames(bytes);
    // The first null picture ends the walk, and true then speaks only for the frames decoded
    // before it.
    for (imaging::Pixels f = frames.next(); !f.null(); f = frames.next())
        if (f.width != w || f.height != h) return false;
    return true;
}

}  // namespace plix::corpus
