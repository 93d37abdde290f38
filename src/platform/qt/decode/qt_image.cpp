#include "qt_image.h"

#include "qt_picture.h"

namespace plix::qt {

QImage imageFromPixels(const Picture& picture) {
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0) return {};
    QImage img(w, h, QImage::Format_ARGB32);
    if (img.isNull()) return {};
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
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
    image_ = &own_;
    if (!picture_) return true;
    if (const auto* qp = dynamic_cast<const QtPicture*>(picture_.get())) image_ = &qp->image();
    else own_ = imageFromPixels(*picture_);
    return true;
}

}  // namespace plix::qt
