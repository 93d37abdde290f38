/*
 * Builds libspng contexts, setting the size and chunk limits before the stream is attached, and
 * turns the RGBA rows they decode into premultiplied 0xAARRGGBB in place. Bytes reach libspng
 * through a read callback, which here pulls from a ByteReader. With a colour transform the rows
 * take two passes, one before and one after it, with the alpha held in the caller's scratch vector
 * in between.
 */
#include "png_decode.h"

#include <bit>

#include "decode_limits.h"

namespace plix::imaging {

static_assert(std::endian::native == std::endian::little, "R G B A bytes are read as one little-endian word");

namespace {

// libspng wants the full length or an error code, so a short read is sorted here: a failed reader
// gives an I/O error, a plain end of data gives EOF, which pngError words as cut short.
int readFrom(spng_ctx*, void* user, void* to, std::size_t length) {
    auto& in = *static_cast<ByteReader*>(user);
    if (in.readSome(static_cast<unsigned char*>(to), length) == length) return 0;
    return in.failed() ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

// Divides c * a by 255 to the nearest whole without a division: 200 at alpha 128 gives t = 25728,
// then (25728 + 100) >> 8 = 100.
std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

}  // namespace

SpngContext pngContext(spng_rw_fn* read, void* user) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return ctx;
    if (spng_set_image_limits(ctx.get(), kLargestSide, kLargestSide) != 0 ||
        spng_set_chunk_limits(ctx.get(), kPngChunkBytes, kPngCachedBytes) != 0 ||
        spng_set_png_stream(ctx.get(), read, user) != 0)
        ctx.reset();
    return ctx;
}

SpngContext pngContext(ByteReader& in) { return pngContext(readFrom, &in); }

std::string pngError(int code) {
    if (code == SPNG_IO_EOF || code == SPNG_EIO) return "cut short";
    return spng_strerror(code);
}

void pngToPixels(std::uint32_t* rows, int width, int height, int stride, const IColourTransform* colour, bool& opaque,
                 std::vector<std::uint8_t>& alpha) {
    std::uint32_t all = 0xFF;
    if (!colour) {
        for (int y = 0; y < height; ++y) {
            std::uint32_t* p = rows + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = p[x], a = v >> 24;
                const std::uint32_t r = v & 0xFF, g = v >> 8 & 0xFF, b = v >> 16 & 0xFF;
                all &= a;
                p[x] = a == 0xFF ? a << 24 | r << 16 | g << 8 | b
                                 : a << 24 | premultiplied(r, a) << 16 | premultiplied(g, a) << 8 | premultiplied(b, a);
            }
        }
        opaque = opaque && all == 0xFF;
        return;
    }
    // The colour's conversion takes opaque pixels: the alpha waits aside.
    alpha.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        std::uint32_t* p = rows + std::ptrdiff_t(y) * stride;
        std::uint8_t* a = alpha.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = p[x];
            a[x] = std::uint8_t(v >> 24);
            all &= v >> 24;
            // Swaps red and blue: bytes 11 22 33 80 read as 0x80332211 become 0xFF112233, with
            // 0x80 kept in a[x].
            p[x] = 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        }
    }
    colour->toSrgb(rows, width, height, stride);
    // Premultiplying has to follow the conversion, which would otherwise be given darkened
    // colours.
    if (all != 0xFF)
        for (int y = 0; y < height; ++y) {
            std::uint32_t* p = rows + std::ptrdiff_t(y) * stride;
            const std::uint8_t* a = alpha.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = p[x], k = a[x];
                if (k != 0xFF)
                    p[x] = k << 24 | premultiplied(v >> 16 & 0xFF, k) << 16 | premultiplied(v >> 8 & 0xFF, k) << 8 |
                           premultiplied(v & 0xFF, k);
            }
        }
    opaque = opaque && all == 0xFF;
}

}  // namespace plix::imaging
