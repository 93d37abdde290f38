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
// after row, in memory they hold: from the pixel at index `first` of the
// memory on, `stride` pixels from one row to the next (0: no gap between them).
struct Pixels {
    PixelMemory memory;
    int width = 0, height = 0;
    bool opaque = true;  // every alpha is 255
    std::size_t first = 0;
    int stride = 0;

    bool null() const { return !memory; }
    int rowStep() const { return stride > 0 ? stride : width; }
    std::uint32_t* row(int y) const {
        return static_cast<std::uint32_t*>(memory->data()) + first + std::size_t(y) * std::size_t(rowStep());
    }
    std::size_t bytes() const { return std::size_t(width) * std::size_t(height) * 4; }
};

// Where a picture's pixels lie in the whole picture: a partial one holds
// the pixels of `known` only, inside a picture of width x height.
struct Extent {
    int width = 0, height = 0;
    PixelRect known;
};

// Makes the toolkit's picture from decoded pixels, keeping their memory
// rather than copying it. Safe to call from several threads at once.
class IPictureMaker {
public:
    virtual ~IPictureMaker() = default;
    // pixelRatio: how many of its pixels make one of the window's logical pixels.
    virtual PicturePtr picture(Pixels pixels, double pixelRatio) const = 0;
    // A partial picture: `pixels` are those of extent.known (of its
    // size). The pixels are read only, so the memory around them may be
    // written meanwhile by whoever decodes the rest.
    virtual PicturePtr part(Pixels pixels, const Extent& extent, double pixelRatio) const = 0;
};

// The pixels themselves as a picture, for a program without a toolkit.
class PixelPicture : public Picture {
public:
    PixelPicture(Pixels pixels, double pixelRatio)
        : pixels_(std::move(pixels)), ratio_(pixelRatio),
          extent_{pixels_.width, pixels_.height, {0, 0, pixels_.width, pixels_.height}} {}
    PixelPicture(Pixels pixels, const Extent& extent, double pixelRatio)
        : pixels_(std::move(pixels)), ratio_(pixelRatio), extent_(extent) {}
    int width() const override { return extent_.width; }
    int height() const override { return extent_.height; }
    std::uint32_t pixel(int x, int y) const override;  // not premultiplied
    double pixelRatio() const override { return ratio_; }
    PixelRect known() const override { return extent_.known; }
    // The known pixels.
    const Pixels& pixels() const { return pixels_; }

private:
    Pixels pixels_;
    double ratio_;
    Extent extent_;
};

class PixelPictures : public IPictureMaker {
public:
    PicturePtr picture(Pixels pixels, double pixelRatio) const override {
        return std::make_shared<PixelPicture>(std::move(pixels), pixelRatio);
    }
    PicturePtr part(Pixels pixels, const Extent& extent, double pixelRatio) const override {
        return std::make_shared<PixelPicture>(std::move(pixels), extent, pixelRatio);
    }
};

}  // namespace plix::imaging
