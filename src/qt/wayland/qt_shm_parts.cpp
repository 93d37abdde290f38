/*
 * Turns window rectangles into buffer placements by arithmetic alone, with no Wayland call. The
 * picture is checked once; each rectangle is then moved into picture coordinates, given a byte
 * offset and tested with fits, and one that fails is tried again as two buffers. The first that
 * cannot be served voids the whole result.
 */
#include "qt_shm_parts.h"

#include <cstdint>
#include <limits>

namespace plix::qt {

namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();

// What a compositor checks of a buffer on a file of `fileSize` bytes.
bool fits(std::int64_t fileSize, std::int64_t offset, std::int64_t width, std::int64_t height, std::int64_t stride) {
    // The last row counts at full stride: 10 pixels by 3 rows at stride 64 need 192 bytes, though
    // the pixels end at 168.
    return offset >= 0 && width > 0 && height > 0 && stride >= width * 4 && stride % 4 == 0 && offset <= kMost &&
           stride <= kMost && stride * height <= kMost && offset + stride * height <= fileSize;
}

}  // namespace

std::optional<std::vector<ShmPart>> shmParts(const ShmPicture& p, int cornerX, int cornerY,
                                             const std::vector<ShmRect>& rects, int scale) {
    if (scale < 1 || p.width <= 0 || p.height <= 0 || p.offset < 0 || p.stride < std::int64_t(p.width) * 4 ||
        p.stride % 4 != 0 || p.fileSize > kMost || p.offset + p.stride * (p.height - 1) + std::int64_t(p.width) * 4 > p.fileSize)
        return std::nullopt;
    std::vector<ShmPart> parts;
    for (const ShmRect& r : rects) {
        const std::int64_t x = std::int64_t(r.x) - cornerX, y = std::int64_t(r.y) - cornerY;
        if (r.width <= 0 || r.height <= 0 || x < 0 || y < 0 || x + r.width > p.width || y + r.height > p.height)
            return std::nullopt;
        if (r.x % scale != 0 || r.y % scale != 0 || r.width % scale != 0 || r.height % scale != 0) return std::nullopt;
        const std::int64_t offset = p.offset + y * p.stride + x * 4;
        const auto part = [&](std::int64_t at, int rows, std::int64_t stride, int surfaceY) {
            return ShmPart{std::int32_t(at), r.width, rows, std::int32_t(stride), r.x / scale, surfaceY};
        };
        if (fits(p.fileSize, offset, r.width, r.height, p.stride)) {
            parts.push_back(part(offset, r.height, p.stride, r.y / scale));
            continue;
        }
        // The last row's pixels lie in the file but not a whole row after them.
        const std::int64_t last = offset + std::int64_t(r.height - 1) * p.stride;
        // With 400-byte rows in a 4000-byte file, a 50x10 rectangle at x 50 starts at byte 200 and
        // would end at 4200; its first nine rows end at 3800, and the last, at stride 200, at
        // exactly 4000. A one-row buffer is not divisible by a larger scale.
        if (scale != 1 || !fits(p.fileSize, last, r.width, 1, std::int64_t(r.width) * 4) ||
            (r.height > 1 && !fits(p.fileSize, offset, r.width, r.height - 1, p.stride)))
            return std::nullopt;
        if (r.height > 1) parts.push_back(part(offset, r.height - 1, p.stride, r.y));
        parts.push_back(part(last, 1, std::int64_t(r.width) * 4, r.y + r.height - 1));
    }
    return parts;
}

}  // namespace plix::qt
