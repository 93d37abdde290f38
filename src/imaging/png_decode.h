#pragma once
// What the PNG reader and its frames share: a libspng context reading a byte
// source through one buffered reader, within the decode's limits, and the
// rows libspng puts out (R G B A bytes) made into the window's pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <spng.h>

#include "byte_source.h"
#include "colour.h"

namespace plix::imaging {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// The most one ancillary chunk may hold, and all of them together (a colour
// profile, an Exif block, text), so that no file makes the library keep more.
inline constexpr std::size_t kPngChunkBytes = std::size_t(16) << 20;
inline constexpr std::size_t kPngCachedBytes = std::size_t(32) << 20;

// A decoder context that reads `in` (which outlives it) from where it
// stands, with the limits set; null when the library cannot make one.
SpngContext pngContext(ByteReader& in);
// The same over bytes of the caller's: `read` gives them as libspng asks.
SpngContext pngContext(spng_rw_fn* read, void* user);

// What failed, in words.
std::string pngError(int code);

// Rows of R G B A bytes (as libspng puts them out, four to a pixel, in
// place) made into 0xAARRGGBB with the colour premultiplied by the alpha,
// turned into sRGB first by `colour` when there is one. `opaque` ends false
// when any alpha is below 255.
void pngToPixels(std::uint32_t* rows, int width, int height, int stride, const IColourTransform* colour, bool& opaque,
                 std::vector<std::uint8_t>& alphaScratch);

}  // namespace plix::imaging
