#include "qt_image_reader.h"

#include <QIODevice>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qt_colour.h"
#include "qt_picture.h"
#include "qt_pictures.h"

namespace plix::qt {

namespace {

// The bytes for the image reader. Once the decode is told to stop, every
// read fails; a JPEG is instead fed a second frame header, which the JPEG
// decoder refuses at once, where at the end of the data it would still
// compute every pixel from what it has.
class SourceDevice : public QIODevice {
public:
    SourceDevice(const imaging::ByteSource& bytes, const imaging::DecodeStop& stop, bool jpeg)
        : bytes_(bytes), stop_(stop), jpeg_(jpeg) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    bool seek(qint64 pos) override {
        if (!QIODevice::seek(pos)) return false;
        at_ = pos;
        return true;
    }

protected:
    qint64 readData(char* to, qint64 most) override {
        if (stop_.stops()) return refuse(to, most);
        const std::int64_t got = bytes_.readAt(at_, reinterpret_cast<unsigned char*>(to), most);
        if (got < 0) return -1;
        at_ += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 refuse(char* to, qint64 most) const {
        if (!jpeg_ || most < 2) return -1;
        for (qint64 i = 0; i + 1 < most; i += 2) {
            to[i] = char(0xFF);
            to[i + 1] = char(0xC0);
        }
        return most & ~qint64(1);
    }

    const imaging::ByteSource& bytes_;
    const imaging::DecodeStop& stop_;
    bool jpeg_;
    qint64 at_ = 0;
};

// Mirrors, then turns a quarter clockwise, as the EXIF orientation asks.
void applyTransformation(QImage& image, QImageIOHandler::Transformations t) {
    const bool mirror = t & QImageIOHandler::TransformationMirror;
    const bool flip = t & QImageIOHandler::TransformationFlip;
    if (mirror || flip) image.mirror(mirror, flip);
    if (t & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
}

bool allOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}

// Format_RGB32 when every pixel is opaque, else Format_ARGB32_Premultiplied:
// the two formats QPainter draws without converting.
void toPaintFormat(QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32: return;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        image.convertTo(allOpaque(image) ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        return;
    default:
        if (image.hasAlphaChannel()) {
            image.convertTo(QImage::Format_ARGB32);
            toPaintFormat(image);
        } else {
            image.convertTo(QImage::Format_RGB32);
        }
    }
}

// The 256 colours an indexed or grey image's bytes stand for, as QImage's
// own conversion reads them: grey ramps, or the colour table with opaque
// black (transparent, in a table with alpha) past its end; premultiplied.
std::array<QRgb, 256> colourTable(const QImage& image) {
    std::array<QRgb, 256> table{};
    const QList<QRgb> colours = image.colorTable();
    const bool grey = image.format() == QImage::Format_Grayscale8 || colours.isEmpty();
    const QRgb past = image.hasAlphaChannel() ? 0u : 0xFF000000u;
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = grey ? qRgb(i, i, i) : i < colours.size() ? qPremultiply(colours[i]) : past;
    return table;
}

// An indexed or grey image widened to 32 bits in the pool's memory, where
// QImage's conversion would take fresh memory of its own. Null for any other
// format, or when out of memory.
QImage widenedInPool(const QImage& image, imaging::PixelPool& pool) {
    const QImage::Format from = image.format();
    if ((from != QImage::Format_Indexed8 && from != QImage::Format_Grayscale8) ||
        qsizetype(image.width()) * image.height() * 4 < qsizetype(imaging::PixelPool::kSmallest))
        return {};
    const std::array<QRgb, 256> table = colourTable(image);
    bool opaque = true;
    for (int y = 0; y < image.height() && opaque; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) opaque = opaque && qAlpha(table[line[x]]) == 255;
    }
    QImage wide = pooledImage(pool, image.size(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (wide.isNull()) return {};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(wide.scanLine(y));
        for (int x = 0; x < image.width(); ++x) to[x] = table[line[x]];
    }
    return wide;
}

// The allocation limit of QImageReader is one for the whole process, read by
// every decode on every thread: it is set only where a reader is made (before
// any decoding, in the viewer) and only ever raised, so that no decoder lowers
// it under another. Each decoder checks its own limit before reading pixels.
void allowAllocations(int limitMiB) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (QImageReader::allocationLimit() < limitMiB) QImageReader::setAllocationLimit(limitMiB);
}

imaging::Decoded failed(std::string why) { return {DecodeResult::failed(std::move(why)), nullptr}; }

}  // namespace

QtImageReader::QtImageReader(const char* format, int limitMiB)
    // The JPEG and BMP readers decode into the image they are given when its
    // size and format are right; the ICO reader gives up on a short file, so
    // it gets none.
    : format_(format), prepared_(std::strcmp(format, "jpeg") == 0 || std::strcmp(format, "bmp") == 0) {
    allowAllocations(limitMiB);
}

imaging::Decoded QtImageReader::read(const std::shared_ptr<const imaging::ByteSource>& bytes,
                                     const imaging::DecodeStop& stop, const imaging::ReadSettings& settings) {
    SourceDevice device(*bytes, stop, std::strcmp(format_, "jpeg") == 0);
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return failed("cannot read");
    // Qt's BMP reader passes over a V5 header's profile: read it here.
    const QColorSpace embedded = std::strcmp(format_, "bmp") == 0 ? bmpEmbeddedProfile(*bytes) : QColorSpace();
    QImage image;
    int transformation = QImageIOHandler::TransformationNone;
    const std::string why = readImage(device, settings, image, transformation);
    if (stop.stops()) return failed(stop.reason());
    if (!why.empty()) return failed(why);
    if (image.isNull()) return failed("cannot decode");
    if (const std::string big = settings.limits.refusal(image.width(), image.height()); !big.empty()) return failed(big);

    if (QImage wide = widenedInPool(image, settings.pixels); !wide.isNull()) image = std::move(wide);
    applyTransformation(image, QImageIOHandler::Transformations(transformation));
    toPaintFormat(image);
    convertToSrgb(image, embedded);
    if (image.isNull()) return failed("out of memory");
    if (image.devicePixelRatio() != settings.pixelRatio) image.setDevicePixelRatio(settings.pixelRatio);
    return {DecodeResult::loaded(std::make_shared<QtPicture>(std::move(image))), nullptr};
}

// Reads the picture into image; empty on success, else why not.
std::string QtImageReader::readImage(QIODevice& device, const imaging::ReadSettings& settings, QImage& image,
                                     int& transformation) const {
    QImage::Format expected = QImage::Format_Invalid;
    QSize expectedSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!device.seek(0)) return "cannot read";
        QImageReader reader(&device, format_);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(false);  // turned afterwards, after checking where the pixels went

        QSize size = reader.size();
        if (size == QSize()) return "unreadable header";
        size = QSize(std::abs(size.width()), std::abs(size.height()));  // a BMP stored top-down has a negative height
        transformation = int(reader.transformation());
        const std::uint64_t turned = transformation & QImageIOHandler::TransformationRotate90
                                         ? std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4 : 0;
        if (const std::string why = settings.limits.refusal(size.width(), size.height(), turned); !why.empty())
            return why;

        const uchar* memory = nullptr;
        if (prepared_) {
            if (attempt == 0) {
                expected = reader.imageFormat();
                expectedSize = size;
            }
            if (expected == QImage::Format_Invalid) return "unreadable header";
            image = pooledImage(settings.pixels, expectedSize, expected);
            if (image.isNull()) return "out of memory";
            memory = image.constBits();
        }
        if (!reader.read(&image)) return "cannot decode: " + reader.errorString().toStdString();
        if (!prepared_ || image.constBits() == memory) return {};
        // The reader chose another format or size than it announced and put the
        // pixels in memory of its own, where rows a short file lacks are left
        // unset: once more, into a cleared image of the format and size it chose.
        expected = image.format();
        expectedSize = image.size();
        image = QImage();
        if (const std::string why = settings.limits.refusal(expectedSize.width(), expectedSize.height()); !why.empty())
            return why;
    }
    return "decoder ignored the prepared image";
}

}  // namespace plix::qt
