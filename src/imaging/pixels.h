#pragma once
// Decoded pixels as this library hands them out, and what turns them into the
// pictures the window draws.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixel_pool.h"
#include "platform/picture.h"

namespace plix::imaging {

// 32-bit pixels, 0xAARRGGBB with the colour premultiplied by the alpha, row
// after row with no gap between them, in memory they hold.
struct Pixels {
    PixelMemory memory;
    int width = 0, height = 0;
    bool opaque = true;  // every alpha is 255

    bool null() const { return !memory; }
    std::uint32_t* row(int y) const { return static_cast<std::uint32_t*>(memory->data()) + std::size_t(y) * std::size_t(width); }
    std::size_t bytes() const { return std::size_t(width) * std::size_t(height) * 4; }
};

// Makes the toolkit's picture from decoded pixels, keeping their memory
// rather than copying it. Safe to call from several threads at once.
class IPictureMaker {
public:
    virtual ~IPictureMaker() = default;
    // pixelRatio: how many of its pixels make one of the window's logical pixels.
    virtual PicturePtr picture(Pixels pixels, double pixelRatio) const = 0;
};

// The pixels themselves as a picture, for a program without a toolkit.
class PixelPicture : public Picture {
public:
    PixelPicture(Pixels pixels, double pixelRatio) : pixels_(std::move(pixels)), ratio_(pixelRatio) {}
    int width() const override { return pixels_.width; }
    int height() const override { return pixels_.height; }
    std::uint32_t pixel(int x, int y) const override;  // not premultiplied
    double pixelRatio() const override { return ratio_; }
    const Pixels& pixels() const { return pixels_; }

private:
    Pixels pixels_;
    double ratio_;
};

class PixelPictures : public IPictureMaker {
public:
    PicturePtr picture(Pixels pixels, double pixelRatio) const override {
        return std::make_shared<PixelPicture>(std::move(pixels), pixelRatio);
    }
};

}  // namespace plix::imaging
