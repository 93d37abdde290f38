/*
 * Wraps decoded pixels and pool blocks in QImages without copying them. An image over pool memory
 * carries its own reference to the block, so the block stays taken while a copy of the image
 * lives, even after the caller's handle is gone. Finished and partial pictures both take their
 * image from imageOf, then add the screen's ratio and the block.
 */
#include "qt_pictures.h"

#include "qt_picture.h"

namespace plix::qt {

namespace {

// The image holds the memory until its last copy goes.
void releaseMemory(void* memory) { delete static_cast<imaging::PixelMemory*>(memory); }

QImage over(const imaging::PixelMemory& memory, uchar* first, int width, int height, qsizetype bytesPerLine,
           QImage::Format format) {
    auto* held = new imaging::PixelMemory(memory);
    QImage image(first, width, height, bytesPerLine, format, &releaseMemory, held);
    if (image.isNull()) {
        releaseMemory(held);  // Qt calls no clean-up for an image it did not make
        return {};
    }
    return image;
}

}  // namespace

int depthOf(QImage::Format format) {
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8: return 8;
    case QImage::Format_RGB16:
    case QImage::Format_Grayscale16: return 16;
    default: return 32;
    }
}

QImage pooledImage(imaging::PixelPool& pool, QSize size, QImage::Format format, bool zeroed,
                   imaging::PixelMemory* block) {
    if (block) block->reset();
    // Rows are rounded up to whole 32-bit words, as QImage aligns its own: 5 pixels of 8 bits are
    // 40 bits, (40 + 31) / 32 = 2 words, 8 bytes. Widening the width first keeps the product out
    // of int.
    const qsizetype bpl = (qsizetype(size.width()) * depthOf(format) + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bpl) * std::size_t(size.height());
    if (bytes < pool.smallest()) {
        QImage image(size, format);
        if (!image.isNull() && zeroed) image.fill(0);
        return image;
    }
    const imaging::PixelMemory memory = pool.take(bytes, zeroed);
    if (!memory) return {};
    if (block) *block = memory;
    return over(memory, static_cast<uchar*>(memory->data()), size.width(), size.height(), bpl, format);
}

QImage imageOf(const imaging::Pixels& pixels) {
    if (pixels.null() || pixels.width <= 0 || pixels.height <= 0) return {};
    // The row step counts pixels of 4 bytes and may exceed the width, so it gives the stride.
    return over(pixels.memory, reinterpret_cast<uchar*>(pixels.row(0)), pixels.width, pixels.height,
                qsizetype(pixels.rowStep()) * 4, pixels.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

PicturePtr QtPictures::picture(imaging::Pixels pixels, double pixelRatio) const {
    QImage image = imageOf(pixels);
    if (image.isNull()) return nullptr;
    // Set while this is the image's only reference: on a shared one Qt would detach, copying the
    // pixels out of the block.
    image.setDevicePixelRatio(pixelRatio);
    auto picture = std::make_shared<QtPicture>(std::move(image));
    picture->setMemory(pixels.memory);
    return picture;
}

PicturePtr QtPictures::part(imaging::Pixels pixels, const imaging::Extent& extent, double pixelRatio) const {
    const PixelRect& k = extent.known;
    QImage image = imageOf(pixels);
    // A null image is a failure only when some pixels are known; with none, the picture is still
    // made, with its full size and an empty rectangle.
    if (!k.empty() && image.isNull()) return nullptr;
    if (!image.isNull()) image.setDevicePixelRatio(pixelRatio);
    auto picture = std::make_shared<QtPicture>(std::move(image), QSize(extent.width, extent.height),
                                               k.empty() ? QRect() : QRect(k.x, k.y, k.width, k.height));
    picture->setEmptyRatio(pixelRatio);
    if (!picture->image().isNull()) picture->setMemory(pixels.memory);
    return picture;
}

}  // namespace plix::qt
