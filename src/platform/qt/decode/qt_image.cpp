/*
 * Supplies a QImage to draw a picture from: set() compares pointers, resets what it derived from
 * the previous picture, then borrows a QtPicture's image or has imageFromPixels copy the known
 * rectangle.
 */
#include "qt_image.h"

#include "qt_picture.h"

namespace plix::qt {

QImage imageFromPixels(const Picture& picture) {
    const PixelRect k = picture.known();
    if (k.empty()) return {};
    // Filled as unpremultiplied ARGB, since the final format depends on the alpha of every pixel.
    QImage img(k.width, k.height, QImage::Format_ARGB32);
    if (img.isNull()) return {};
    bool opaque = true;
    for (int y = 0; y < k.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < k.width; ++x) {
            const QRgb p = picture.pixel(k.x + x, k.y + y);
            opaque = opaque && qAlpha(p) == 255;
            line[x] = p;
        }
    }
    img.convertTo(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    return img;
}

bool PictureImage::set(const PicturePtr& picture) {
    if (picture == picture_) return false;
    picture_ = picture;
    own_ = QImage();
    // Points back at own_ before the early return, so image() gives a null image instead of one
    // borrowed from the previous picture.
    image_ = &own_;
    size_ = QSize();
    known_ = QRect();
    ratio_ = 1.0;
    if (!picture_) return true;
    const PixelRect k = picture_->known();
    size_ = QSize(picture_->width(), picture_->height());
    known_ = k.empty() ? QRect() : QRect(k.x, k.y, k.width, k.height);
    ratio_ = picture_->pixelRatio() > 0 ? picture_->pixelRatio() : 1.0;
    if (const auto* qp = dynamic_cast<const QtPicture*>(&picture_->pixelsOf())) image_ = &qp->image();
    else own_ = imageFromPixels(*picture_);
    return true;
}

}  // namespace plix::qt
