/*
 * Weighs the bytes a decode would need, at four a pixel, against one limit, before any are spent.
 */
#include "decode_limits.h"

#include "jpeg_layout.h"

namespace plix::imaging {

std::string DecodeLimits::refusal(std::int64_t width, std::int64_t height, std::uint64_t workingBytes) const {
    if (width <= 0 || height <= 0) return "zero size";
    // Sides are bounded first, so the product stays near 17 billion at most and cannot overflow 64
    // bits.
    if (width > kLargestSide || height > kLargestSide ||
        std::uint64_t(width) * std::uint64_t(height) * 4 + workingBytes > limit_)
        return "too large";
    return {};
}

std::string DecodeLimits::jpegRefusal(const JpegLayout& layout) const {
    if (layout.scans > kMostJpegScans) return "too many scans";
    if (!layout.hasFrame || layout.stopped) return {};  // the reader says what is wrong
    const std::uint64_t picture = std::uint64_t(layout.width) * std::uint64_t(layout.height) * 4;
    if (picture + layout.workingBytes() > limit_) return "too large";
    return {};
}

bool DecodeLimits::gifMayPlay(std::int64_t width, std::int64_t height) const {
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return false;
    // At 1024 MiB, 10000 x 10000 needs 1.2 billion bytes for three pictures and stays still,
    // though one alone fits.
    return 3 * std::uint64_t(width) * std::uint64_t(height) * 4 <= limit_;
}

}  // namespace plix::imaging
