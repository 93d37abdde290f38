#pragma once
// A decoded picture held as a QImage in a format QPainter draws without
// converting: Format_RGB32 when opaque, Format_ARGB32_Premultiplied otherwise.
#include <QImage>

#include "platform/picture.h"

namespace plix::qt {

class QtPicture : public Picture {
public:
    // Any other format is converted once here.
    explicit QtPicture(QImage image) : image_(std::move(image)) {
        const QImage::Format f = image_.format();
        if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied && !image_.isNull())
            image_.convertTo(image_.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }

    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    // 0xAARRGGBB, not premultiplied.
    std::uint32_t pixel(int x, int y) const override {
        const QRgb p = reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x];
        if (image_.format() != QImage::Format_ARGB32_Premultiplied) return p | 0xFF000000u;
        return qUnpremultiply(p);
    }
    // The image's device pixel ratio, set by the decoder for the screen.
    double pixelRatio() const override { return image_.devicePixelRatio(); }

    // For the painter and the clipboard.
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

}  // namespace plix::qt
