/*
 * Walks a WebP file's chunks once, in file order, and gathers what a reader must know before
 * decoding. The first chunk decides the form: a bare bitstream gives its own size, while an
 * extended header gives the canvas and flags that later chunks are checked against. The walk ends
 * as soon as nothing more is needed, and problems are told in the layout's damage text.
 */
#include "webp_layout.h"

#include <algorithm>
#include <cstring>

namespace plix::imaging {

namespace {

std::uint32_t le16(const unsigned char* b) { return std::uint32_t(b[0] | b[1] << 8); }
std::uint32_t le24(const unsigned char* b) { return le16(b) | std::uint32_t(b[2]) << 16; }
std::uint32_t le32(const unsigned char* b) { return le24(b) | std::uint32_t(b[3]) << 24; }

// A read may give fewer bytes than asked, so it is repeated until all have come; an end or an
// error before that is a failure.
bool readAll(const ByteSource& bytes, std::int64_t at, unsigned char* to, std::int64_t n) {
    while (n > 0) {
        const std::int64_t got = bytes.readAt(at, to, n);
        if (got <= 0) return false;
        at += got;
        to += got;
        n -= got;
    }
    return true;
}

bool is(const unsigned char* fourcc, const char* name) { return std::memcmp(fourcc, name, 4) == 0; }

// The size a lossy or lossless bitstream's own header declares.
bool bitstreamSize(const unsigned char* tag, const unsigned char* d, std::uint32_t size, WebpLayout& out) {
    if (is(tag, "VP8 ")) {
        // A key frame: 3 bytes of frame tag, the start code, then 14 bits each of width and height.
        if (size < 10 || d[3] != 0x9D || d[4] != 0x01 || d[5] != 0x2A) return false;
        // Each 16-bit field holds the size in its lower 14 bits and a scaling hint in the upper
        // two, which is masked off.
        out.width = int(le16(d + 6) & 0x3FFF);
        out.height = int(le16(d + 8) & 0x3FFF);
        return true;
    }
    if (size < 5 || d[0] != 0x2F) return false;
    // Sizes are stored less one, 14 bits each: 640 x 480 is held as 639 and 479.
    const std::uint32_t bits = le32(d + 1);
    out.width = int(bits & 0x3FFF) + 1;
    out.height = int(bits >> 14 & 0x3FFF) + 1;
    out.alpha = bits >> 28 & 1;
    return true;
}

WebpLayout damaged(std::string why) {
    WebpLayout out;
    out.damage = std::move(why);
    return out;
}

}  // namespace

WebpLayout readWebpLayout(const ByteSource& bytes, const DecodeStop& stop) {
    unsigned char head[12];
    if (!readAll(bytes, 0, head, 12) || !is(head, "RIFF") || !is(head + 8, "WEBP")) return damaged("not a WebP file");
    const std::uint32_t riff = le32(head + 4);
    // The RIFF size counts from after its own field: four bytes of "WEBP" and at least one chunk
    // header of eight.
    if (riff < 4 + 8) return damaged("no chunks");
    WebpLayout out;
    // A declared size past the file's end is cut to it: 1000 declared in a file of 900 bytes ends
    // at 900, not 1008.
    out.end = std::min<std::int64_t>(8 + std::int64_t(riff), bytes.size());
    bool extended = false, picture = false, wantExif = false;
    std::int64_t at = 12;
    for (int chunk = 0; chunk < kMostWebpChunks && at + 8 <= out.end; ++chunk) {
        if (stop.stops()) return damaged(stop.reason());
        unsigned char tag[8];
        if (!readAll(bytes, at, tag, 8)) return damaged("cannot read");
        const std::uint32_t size = le32(tag + 4);
        const std::int64_t data = at + 8;
        const std::int64_t held = out.end - data;  // what of the chunk the file holds
        const bool image = is(tag, "VP8 ") || is(tag, "VP8L");
        if (chunk == 0 && !image && !is(tag, "VP8X")) return damaged("no picture");
        // A picture chunk may run past the end here, since only its first bytes are needed; the
        // decoder meets the missing rest.
        if (std::int64_t(size) > held && !image) return damaged("cut short");
        if (is(tag, "VP8X")) {
            unsigned char d[10];
            if (chunk != 0 || size < 10 || !readAll(bytes, data, d, 10)) return damaged("damaged header");
            extended = true;
            out.alpha = d[0] & 0x10;
            out.animated = d[0] & 0x02;
            wantExif = d[0] & 0x08;
            out.width = int(le24(d + 4)) + 1;
            out.height = int(le24(d + 7)) + 1;
        } else if (is(tag, "ICCP") || is(tag, "EXIF")) {
            std::vector<unsigned char>& into = is(tag, "ICCP") ? out.icc : out.exif;
            // The first chunk of each kind counts. Later ones and those too large are passed over
            // without failing the file.
            if (size <= kMostWebpMetadataBytes && into.empty()) {
                into.resize(size);
                if (!readAll(bytes, data, into.data(), size)) return damaged("cannot read");
            }
        } else if (is(tag, "ANIM")) {
            // The frames come after; what is needed of the file came before.
            if (!out.animated) return damaged("frames in a still picture");
            picture = true;
            break;
        } else if (image) {
            unsigned char d[10] = {};
            const std::uint32_t need = std::min<std::uint32_t>(size, 10);
            if (held < need || !readAll(bytes, data, d, need)) return damaged("cut short");
            WebpLayout own;
            if (!bitstreamSize(tag, d, size, own)) return damaged("damaged header");
            if (!extended) {
                out.width = own.width;
                out.height = own.height;
                out.alpha = own.alpha;
            } else if (own.width != out.width || own.height != out.height) {
                // Set on the layout itself, because damaged() would start a new one and lose the
                // canvas size, which the caller checks against its limits first.
                out.damage = "a picture of another size than its canvas";
                return out;
            }
            picture = true;
            // Exif data follows the picture, so the walk goes on only when the header announced
            // some.
            if (!extended || !wantExif) break;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 6.
        at = data + std::int64_t(size) + (size & 1);
    }
    if (!picture) return damaged(out.animated ? "no frames" : "no picture");
    if (!out.exif.empty() && (out.exif.size() < 6 || std::memcmp(out.exif.data(), "Exif\0\0", 6) != 0))
        out.exif.insert(out.exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return out;
}

}  // namespace plix::imaging
