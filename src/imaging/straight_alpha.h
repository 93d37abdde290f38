#pragma once
// Pixels with straight (not premultiplied) alpha, 0xAARRGGBB, on their way to
// the premultiplied pixels a picture holds: a colour profile is applied to the
// colours alone, the alpha kept aside meanwhile, and the alpha then multiplied
// in.
#include <cstdint>
#include <vector>

#include "colour.h"

namespace plix::imaging {

// The straight pixel p with its alpha a multiplied in (p as it is at 255).
std::uint32_t premultiplied(std::uint32_t p, std::uint32_t a);

// Rows of straight pixels turned into sRGB by `colour`, their alpha kept aside
// in `alphas` meanwhile, then premultiplied. Whether every alpha is 255.
bool toSrgbPremultiplied(std::uint32_t* first, int width, int rows, int stride, const IColourTransform& colour,
                         std::vector<std::uint8_t>& alphas);

}  // namespace plix::imaging
