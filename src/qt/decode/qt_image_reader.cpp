#include "qt_image_reader.h"

#include <QIODevice>
#include <QImageReader>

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
// read fails.
class SourceDevice : public QIODevice {
public:
    SourceDevice(const imaging::ByteSource& bytes, const imaging::DecodeStop& stop) : bytes_(bytes), stop_(stop) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    bool seek(qint64 pos) override {
        if (!QIODevice::seek(pos)) return false;
        at_ = pos;
        return true;
    }

protected:
    qint64 readData(char* to, qint64 most) override {
        if (stop_.stops()) return -1;
        const std::int64_t got = bytes_.readAt(at_, reinterpret_cast<unsigned char*>(to), most);
        if (got < 0) return -1;
        at_ += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const imaging::ByteSource& bytes_;
    const imaging::DecodeStop& stop_;
    qint64 at_ = 0;
};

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

imaging::Decoded failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
    return {DecodeResult::failed(std::move(why), cause), nullptr};
}

std::size_t bytesOf(QSize size, int depth) {
    return std::size_t((qsizetype(size.width()) * depth + 31) / 32 * 4) * std::size_t(size.height());
}

// The formats the picture is kept in, which the reader's image turns into
// in place; any other is widened into fresh memory.
bool paintDepth(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

QtImageReader::QtImageReader(const char* format, int limitMiB)
    // The BMP reader decodes into the image it is given when its size and
    // format are right; the ICO reader gives up on a short file, so it gets none.
    : format_(format), prepared_(std::strcmp(format, "bmp") == 0) {
    allowAllocations(limitMiB);
}

imaging::Decoded QtImageReader::read(const std::shared_ptr<const imaging::ByteSource>& bytes,
                                     const imaging::DecodeStop& stop, const imaging::ReadSettings& settings) {
    SourceDevice device(*bytes, stop);
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return failed("cannot read");
    // Qt's BMP reader passes over a V5 header's profile: read it here.
    const QColorSpace embedded = std::strcmp(format_, "bmp") == 0 ? bmpEmbeddedProfile(*bytes) : QColorSpace();
    QImage image;
    imaging::PixelMemory memory;
    MemoryBudget::Commitment own;  // for an image Qt's reader makes of its own
    const std::string why = readImage(device, stop, settings, image, memory, own);
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
    if (why == "out of memory") return failed(why, DecodeFailure::OutOfMemory);
    if (!why.empty()) return failed(why);
    if (image.isNull()) return failed("cannot decode");
    if (const std::string big = settings.limits.refusal(image.width(), image.height()); !big.empty())
        return failed(big, DecodeFailure::Refused);

    if (QImage wide = widenedInPool(image, settings.pixels); !wide.isNull()) image = std::move(wide);
    // A conversion into memory of Qt's own counts as the decode's.
    MemoryBudget::Commitment converted;
    if (!paintDepth(image.format())) {
        converted = settings.pixels.commitWorking(bytesOf(image.size(), 32), stop);
        if (!converted) return failed(stop.stops() ? stop.reason() : "out of memory",
                                      stop.stops() ? DecodeFailure::Stopped : DecodeFailure::OutOfMemory);
    }
    toPaintFormat(image);
    convertToSrgb(image, embedded);
    if (image.isNull()) return failed("out of memory", DecodeFailure::OutOfMemory);
    if (image.devicePixelRatio() != settings.pixelRatio) image.setDevicePixelRatio(settings.pixelRatio);
    auto picture = std::make_shared<QtPicture>(std::move(image));
    // Still in the block it was read into (no conversion took it elsewhere):
    // whoever can show it from there may. Elsewhere, in memory of Qt's own,
    // it stays counted while it lives.
    const auto* bits = picture->image().constBits();
    const auto* base = memory ? static_cast<const uchar*>(memory->data()) : nullptr;
    if (base && bits >= base && bits < base + memory->size()) {
        picture->setMemory(std::move(memory));
    } else if (converted || own) {
        MemoryBudget::Commitment& kept = converted ? converted : own;
        picture->holdAlso(std::make_shared<MemoryBudget::Commitment>(std::move(kept)));
    }
    return {DecodeResult::loaded(std::move(picture)), nullptr};
}

// Reads the picture into image; empty on success, else why not.
std::string QtImageReader::readImage(QIODevice& device, const imaging::DecodeStop& stop,
                                     const imaging::ReadSettings& settings, QImage& image,
                                     imaging::PixelMemory& memoryBlock, MemoryBudget::Commitment& own) const {
    QImage::Format expected = QImage::Format_Invalid;
    QSize expectedSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!device.seek(0)) return "cannot read";
        QImageReader reader(&device, format_);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(false);

        QSize size = reader.size();
        if (size == QSize()) return "unreadable header";
        size = QSize(std::abs(size.width()), std::abs(size.height()));  // a BMP stored top-down has a negative height
        if (attempt == 0) {
            expected = reader.imageFormat();
            expectedSize = size;
        }
        // The image read into, when it is not the picture's own format, is
        // working memory beside the picture it is widened into.
        const std::size_t read =
            !prepared_ || paintDepth(expected) ? 0 : bytesOf(expectedSize, depthOf(expected));
        if (const std::string why = settings.limits.refusal(size.width(), size.height(), settings.workingBytes + read);
            !why.empty())
            return why;

        const uchar* memory = nullptr;
        if (prepared_) {
            if (expected == QImage::Format_Invalid) return "unreadable header";
            image = pooledImage(settings.pixels, expectedSize, expected, true, &memoryBlock);
            if (image.isNull()) return "out of memory";
            memory = image.constBits();
        } else {
            // The reader makes an image of its own, at most four bytes a pixel.
            own = settings.pixels.commitWorking(bytesOf(size, 32), stop);
            if (!own) return "out of memory";
        }
        if (!reader.read(&image)) return "cannot decode: " + reader.errorString().toStdString();
        if (!prepared_ || image.constBits() == memory) return {};
        // The reader chose another format or size than it announced and put the
        // pixels in memory of its own, where rows a short file lacks are left
        // unset: once more, into a cleared image of the format and size it chose.
        expected = image.format();
        expectedSize = image.size();
        image = QImage();
        memoryBlock.reset();
        if (const std::string why = settings.limits.refusal(expectedSize.width(), expectedSize.height()); !why.empty())
            return why;
    }
    return "decoder ignored the prepared image";
}

}  // namespace plix::qt
