#pragma once
// A decoded picture held as a QImage, in a format QPainter draws without
// converting: Format_RGB32 when opaque, Format_ARGB32_Premultiplied otherwise.
#include <QImage>

#include "platform/picture.h"

namespace plix::qt {

class QtPicture : public Picture {
public:
    // Takes the image as it is, never converting it: pictures are made on the
    // decoder's worker threads and handed to the window's thread, which must
    // not spend time on them. The decoder hands over one of the two formats;
    // any other is read correctly, only drawn more slowly.
    explicit QtPicture(QImage image) : image_(std::move(image)) {}

    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    // 0xAARRGGBB, not premultiplied.
    std::uint32_t pixel(int x, int y) const override {
        switch (image_.format()) {
        case QImage::Format_RGB32: return reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x] | 0xFF000000u;
        case QImage::Format_ARGB32_Premultiplied:
            return qUnpremultiply(reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x]);
        default: return image_.pixel(x, y);
        }
    }
    // The image's device pixel ratio, set by the decoder for the screen.
    double pixelRatio() const override { return image_.devicePixelRatio(); }

    // For the painter and the clipboard.
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

}  // namespace plix::qt
