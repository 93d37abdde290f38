#pragma once
// A decoded picture held as a QImage, in a format QPainter draws without
// converting: Format_RGB32 when opaque, Format_ARGB32_Premultiplied otherwise.
// A partial picture holds the image of its known rectangle only.
#include <QImage>
#include <QRect>
#include <QSize>

#include "imaging/pixel_pool.h"
#include "platform/picture.h"

namespace plix::qt {

class QtPicture : public Picture {
public:
    // Takes the image as it is, never converting it: pictures are made on the
    // decoder's worker threads and handed to the window's thread, which must
    // not spend time on them. The decoder hands over one of the two formats;
    // any other is read correctly, only drawn more slowly.
    explicit QtPicture(QImage image) : image_(std::move(image)), size_(image_.size()), known_(QPoint(0, 0), size_) {}
    // The image of the rectangle `known` of a picture of `size`; it is only
    // ever read, so the memory around it may still be written.
    QtPicture(QImage image, QSize size, QRect known) : image_(std::move(image)), size_(size), known_(known) {}
    // The pool's memory the image lies in, for whoever can show it from there.
    void setMemory(imaging::PixelMemory memory) { memory_ = std::move(memory); }
    // What else the picture holds while it lives (the commitment of an image
    // of Qt's own against the memory bound).
    void holdAlso(std::shared_ptr<void> held) { held_ = std::move(held); }

    int width() const override { return size_.width(); }
    int height() const override { return size_.height(); }
    // 0xAARRGGBB, not premultiplied; (x, y) inside the known rectangle.
    std::uint32_t pixel(int x, int y) const override {
        x -= known_.x();
        y -= known_.y();
        switch (image_.format()) {
        case QImage::Format_RGB32: return reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x] | 0xFF000000u;
        case QImage::Format_ARGB32_Premultiplied:
            return qUnpremultiply(reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x]);
        default: return image_.pixel(x, y);
        }
    }
    // The image's device pixel ratio, set by the decoder for the screen.
    double pixelRatio() const override { return image_.isNull() ? ratio_ : image_.devicePixelRatio(); }
    PixelRect known() const override { return {known_.x(), known_.y(), known_.width(), known_.height()}; }
    void setEmptyRatio(double ratio) { ratio_ = ratio; }

    // For the painter and the clipboard: the known rectangle's pixels.
    const QImage& image() const { return image_; }
    // The block the image's pixels lie in; null for an image of Qt's own.
    imaging::PixelBlock* memory() const { return memory_.get(); }

private:
    QImage image_;
    imaging::PixelMemory memory_;
    std::shared_ptr<void> held_;
    QSize size_;
    QRect known_;
    double ratio_ = 1.0;  // of a picture that knows no pixel yet
};

}  // namespace plix::qt
