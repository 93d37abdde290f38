#include "picture.h"

namespace plix {

namespace {

// Another picture's pixels at a ratio of its own.
class RatioPicture : public Picture {
public:
    RatioPicture(PicturePtr pixels, double ratio) : pixels_(std::move(pixels)), ratio_(ratio) {}
    int width() const override { return pixels_->width(); }
    int height() const override { return pixels_->height(); }
    std::uint32_t pixel(int x, int y) const override { return pixels_->pixel(x, y); }
    double pixelRatio() const override { return ratio_; }
    PixelRect known() const override { return pixels_->known(); }
    const Picture& pixelsOf() const override { return *pixels_; }
    const PicturePtr& pixels() const { return pixels_; }

private:
    PicturePtr pixels_;  // never itself a RatioPicture
    double ratio_;
};

}  // namespace

PicturePtr withPixelRatio(PicturePtr picture, double pixelRatio) {
    const double ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    if (!picture || picture->pixelRatio() == ratio) return picture;
    // Over the picture that holds the pixels, not over another at a ratio of its own.
    if (const auto* over = dynamic_cast<const RatioPicture*>(picture.get())) {
        if (over->pixels()->pixelRatio() == ratio) return over->pixels();
        return std::make_shared<RatioPicture>(over->pixels(), ratio);
    }
    return std::make_shared<RatioPicture>(std::move(picture), ratio);
}

}  // namespace plix
