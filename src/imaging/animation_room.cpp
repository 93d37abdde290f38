/*
 * Sizes the block pool that animation frames stream through and checks their memory need before
 * playing.
 */
#include "animation_room.h"

#include <cstdint>

namespace plix::imaging {

std::shared_ptr<PixelPool> framePool(int width, int height, std::shared_ptr<PixelReclaimer> reclaimer) {
    constexpr std::size_t kSmallest = 64 * 1024;  // smaller frames come from malloc
    const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
    // Rounded up to a multiple of 4096: 200 by 200 needs 160000 bytes, so 163840.
    return std::make_shared<PixelPool>((frameBytes + 4095) / 4096 * 4096, kSmallest, std::move(reclaimer));
}

bool mayPlay(const ReadSettings& settings, int width, int height) {
    // Widened before multiplying, so large sides do not overflow int. At 1000 by 1000 the budget's
    // total must be at least 12000000.
    const std::uint64_t frame = std::uint64_t(width) * std::uint64_t(height) * 4;
    return settings.limits.gifMayPlay(width, height) && 3 * frame <= settings.pixels.budget().total();
}

}  // namespace plix::imaging
