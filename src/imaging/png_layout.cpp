/*
 * Walks a PNG's chunks once and gathers what decoding its frames needs: size, palette,
 * transparency, and each frame's place, timing and position in the file. The small chunks it uses
 * are read whole with their CRC checked; image data is skipped, to be read when a frame is
 * decoded. A frame's entry is opened by its control chunk and stored when the next control chunk
 * or the end chunk closes it. A malformed chunk ends the walk, and what was gathered up to there
 * is returned.
 */
#include "png_layout.h"

#include <array>
#include <cstring>
#include <limits>

namespace plix::imaging {

namespace {

constexpr std::uint32_t kLongestChunk = 0x7FFFFFFFu;

// One entry for each byte value: the CRC-32 remainder after shifting its eight bits out, lowest
// bit first. Built at compile time.
constexpr std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kCrc = crcTable();

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
int be16(const unsigned char* p) { return p[0] << 8 | p[1]; }

bool is(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// A chunk read whole: its type and content, its CRC checked.
bool readWhole(ByteReader& in, const unsigned char* head, std::uint32_t length, std::vector<unsigned char>& content) {
    // Memory is taken before reading, so callers bound the length first: 13, 8, 26 or at most 768
    // bytes.
    content.resize(length);
    unsigned char crc[4];
    if (!in.read(content.data(), length) || !in.read(crc, 4)) return false;
    return pngCrc(pngCrc(0, head + 4, 4), content.data(), length) == be32(crc);
}

std::vector<unsigned char> wholeChunk(const unsigned char* head, const std::vector<unsigned char>& content) {
    std::vector<unsigned char> out(head, head + 8);
    out.insert(out.end(), content.begin(), content.end());
    const std::uint32_t crc = pngCrc(pngCrc(0, head + 4, 4), content.data(), content.size());
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    return out;
}

// Rounds to the nearest millisecond; a zero denominator counts as 100, as APNG has it. 1/30 s
// gives (1000 + 15) / 30 = 33.
int delayMs(int numerator, int denominator) {
    const std::uint64_t d = denominator == 0 ? 100 : std::uint64_t(denominator);
    return int((std::uint64_t(numerator) * 1000 + d / 2) / d);
}

}  // namespace

// The inversion on entry undoes the one on exit, so calls chain: pass 0 first, then the previous
// result to go on with the next bytes.
std::uint32_t pngCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = kCrc[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

PngLayout readPngLayout(const ByteSource& source, const DecodeStop& stop, bool untilData) {
    PngLayout layout;
    ByteReader in(source, stop);
    unsigned char head[8];
    std::vector<unsigned char> content;
    if (!in.read(head, 8) || std::memcmp(head, kPngSignature, 8) != 0) return layout;
    if (!in.read(head, 8) || be32(head) != 13 || !is(head + 4, "IHDR") || !readWhole(in, head, 13, content))
        return layout;
    std::memcpy(layout.header, content.data(), 13);
    layout.width = be32(layout.header);
    layout.height = be32(layout.header + 4);
    layout.valid = true;

    std::size_t announced = 0;
    std::uint32_t sequence = 0;    // the number the next control or data chunk carries
    bool open = false;             // a frame's control chunk is read, its data not yet ended
    ApngFrame frame;
    int dataChunks = 0;
    bool seenData = false;
    // A control chunk with no data after it makes no frame, and frames beyond the announced count
    // are not kept.
    const auto close = [&] {
        if (open && dataChunks > 0 && layout.frames.size() < announced) layout.frames.push_back(frame);
        open = false;
    };
    while (!stop.stops() && in.read(head, 8)) {
        const std::uint32_t length = be32(head);
        const unsigned char* type = head + 4;
        if (length > kLongestChunk) break;
        if (is(type, "IDAT")) {
            if (!layout.animated) return layout;  // a still picture: nothing more to know
            if (!seenData && open) {
                // The picture itself is the first frame, then: of its size, at its origin.
                if (frame.x != 0 || frame.y != 0 || std::uint32_t(frame.width) != layout.width ||
                    std::uint32_t(frame.height) != layout.height)
                    break;
                frame.fromIdat = true;
                layout.firstIsPicture = true;
            }
            if (untilData) return layout;
            seenData = true;
            if (open && frame.fromIdat) ++dataChunks;
            if (!in.skip(std::int64_t(length) + 4)) break;
        } else if (is(type, "acTL") && !seenData && !layout.animated) {
            if (length != 8 || !readWhole(in, head, length, content)) break;
            announced = std::min<std::size_t>(be32(content.data()), std::size_t(std::numeric_limits<int>::max()));
            layout.plays = int(std::min<std::uint32_t>(be32(content.data() + 4), std::uint32_t(std::numeric_limits<int>::max())));
            // Zero announced frames leave the picture a still one.
            layout.animated = announced > 0;
        } else if (is(type, "fcTL") && layout.animated) {
            close();
            if (layout.frames.size() >= announced) break;
            if (length != 26 || !readWhole(in, head, length, content)) break;
            const unsigned char* c = content.data();
            // Control and data chunks share one running number, so a control chunk out of turn
            // ends the walk.
            if (be32(c) != sequence++) break;
            const std::uint32_t w = be32(c + 4), h = be32(c + 8), x = be32(c + 12), y = be32(c + 16);
            // Compared by subtraction, as x + w could wrap: in a width of 100, x = 60 leaves 40,
            // so w = 50 is refused.
            if (w == 0 || h == 0 || x > layout.width || y > layout.height || w > layout.width - x || h > layout.height - y)
                break;
            if (c[24] > 2 || c[25] > 1) break;
            // in.pos() is now just past this control chunk, where FrameStream starts, and sequence
            // is already the number its first data chunk has to carry.
            frame = ApngFrame{int(x), int(y), int(w), int(h), delayMs(be16(c + 20), be16(c + 22)), c[24], c[25],
                              false, in.pos(), sequence};
            dataChunks = 0;
            open = true;
        } else if (is(type, "fdAT") && layout.animated) {
            if (length < 4 || !open || frame.fromIdat) break;
            // Counted without being read; FrameStream compares the stored number when the frame is
            // decoded.
            ++sequence;
            ++dataChunks;
            if (!in.skip(std::int64_t(length) + 4)) break;
        } else if (is(type, "IEND")) {
            close();
            break;
        } else if ((is(type, "PLTE") || is(type, "tRNS")) && !seenData) {
            // Room for at most 256 palette entries of three bytes each.
            if (length > 3 * 256 || !readWhole(in, head, length, content)) break;
            (is(type, "PLTE") ? layout.palette : layout.transparency) = wholeChunk(head, content);
        } else if (!in.skip(std::int64_t(length) + 4)) {
            break;
        }
    }
    return layout;
}

}  // namespace plix::imaging
