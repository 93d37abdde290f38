#pragma once
// Colours as the picture's maker saw them: pixels of a picture with an
// embedded colour profile are turned into sRGB, the space the screen is taken
// to show, by the toolkit's colour management. A picture without a profile is
// taken as sRGB already.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plix::imaging {

class IColourTransform {
public:
    virtual ~IColourTransform() = default;
    // Converts width x height opaque pixels (0xFFRRGGBB), `stride` pixels
    // from one row to the next, in place. One caller at a time.
    virtual void toSrgb(std::uint32_t* pixels, int width, int height, int stride) const = 0;
};

class IColourProfiles {
public:
    virtual ~IColourProfiles() = default;
    // The conversion from the space an ICC profile describes to sRGB; null
    // for a profile that cannot be read, or that describes sRGB. Safe to call
    // from several threads at once.
    virtual std::shared_ptr<const IColourTransform> fromIcc(const unsigned char* icc, std::size_t size) const = 0;
};

}  // namespace plix::imaging
