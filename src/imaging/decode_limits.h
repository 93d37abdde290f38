#pragma once
// How much one decode may take: the decoded picture (four bytes a pixel) and
// the decoder's own working memory together, and the files and pictures
// refused before any pixel is decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#ifndef PLIX_DECODE_LIMIT_MB
#define PLIX_DECODE_LIMIT_MB 1024
#endif

namespace plix::imaging {

struct JpegLayout;

// Beyond what any of the formats read (BMP, GIF, JPEG, WebP, ICO) can declare.
inline constexpr int kLargestSide = 65535;
// No real photograph has more scans than this; some have ten.
inline constexpr int kMostJpegScans = 256;

class DecodeLimits {
public:
    explicit DecodeLimits(std::size_t limitBytes = std::size_t{PLIX_DECODE_LIMIT_MB} << 20) : limit_(limitBytes) {}
    static DecodeLimits mebibytes(int limitMiB) { return DecodeLimits(std::size_t(limitMiB < 0 ? 0 : limitMiB) << 20); }

    // The most memory one decode may take, in bytes; also the largest file opened.
    std::size_t limitBytes() const { return limit_; }
    // Why a picture of this size is refused ("zero size", "too large"), with
    // the decoder's working memory besides it; empty when it is not.
    std::string refusal(std::int64_t width, std::int64_t height, std::uint64_t workingBytes = 0) const;
    // Why a JPEG laid out so is refused before it is decoded: too many
    // scans, or its picture and the decoder's working memory together over
    // the limit. Empty when it is not, also when the walk could not tell.
    std::string jpegRefusal(const JpegLayout& layout) const;
    // Whether a GIF whose first picture is width x height may play: that
    // picture and the two frames an animation holds beside it must fit, as
    // one decode must. A larger one is shown still, as its first frame.
    bool gifMayPlay(std::int64_t width, std::int64_t height) const;

private:
    std::size_t limit_;
};

}  // namespace plix::imaging
