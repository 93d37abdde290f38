#pragma once
// The room an animation plays in, whatever its format: the memory its frames
// stream through, and whether it may play at all. A larger one is shown
// still, as its first picture.
#include <memory>

#include "picture_reader.h"
#include "pixel_pool.h"

namespace plix::imaging {

// The frames' memory: each frame gone leaves its block for the one after the
// next, so an animation on show holds the frame shown and the one coming,
// whatever its length, and asks the kernel for no fresh pages as it plays.
// Its blocks are unmapped on `reclaimer`.
std::shared_ptr<PixelPool> framePool(int width, int height, std::shared_ptr<PixelReclaimer> reclaimer);

// The frames an animation holds beside its first picture while they stream
// (the one on show, the next, and the spare block of the one before) must
// fit in the viewer's memory budget, as the picture and those two frames
// must fit in one decode's limit. A format whose decoder holds more beside
// them checks that as well.
bool mayPlay(const ReadSettings& settings, int width, int height);

}  // namespace plix::imaging
