#include "qt_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/posix_filesystem.h"
#include "qt_colour.h"
#include "qt_jpeg_layout.h"
#include "qt_picture.h"
#include "qt_pixel_pool.h"

namespace plix::qt {

namespace {

constexpr int kLargestSide = 65535;  // beyond what any of the four formats can declare

ssize_t readAt(int fd, char* to, std::size_t n, off_t at) {
    for (;;) {
        const ssize_t got = ::pread(fd, to, n, at);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// An open file, closed when it goes.
struct FileHandle {
    int fd = -1;
    struct stat st{};
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { if (fd >= 0) ::close(fd); }
};

// Opens path (raw bytes) as a regular file whose first bytes name one of the
// four formats. Empty on success, else why not. The file is then decoded
// straight from the open file, so its bytes never sit in memory beside the
// picture.
std::string openPictureFile(const std::string& path, qint64 limitBytes, FileHandle& file, const char*& format) {
    format = nullptr;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return std::string("cannot open: ") + std::strerror(errno);
    if (::fstat(file.fd, &file.st) != 0) return std::string("cannot stat: ") + std::strerror(errno);
    if (!S_ISREG(file.st.st_mode)) return "not a regular file";
    if (file.st.st_size == 0) return "empty file";

    char head[8];
    qsizetype got = 0;
    while (got < qsizetype(sizeof head) && got < file.st.st_size) {
        const ssize_t n = readAt(file.fd, head + got, sizeof head - std::size_t(got), off_t(got));
        if (n < 0) return std::string("cannot read: ") + std::strerror(errno);
        if (n == 0) break;
        got += n;
    }
    if (got == 0) return "empty file";
    format = QtDecoder::formatOf(reinterpret_cast<const unsigned char*>(head), std::size_t(got));
    if (!format) return "unknown format";
    if (file.st.st_size > limitBytes) return "too large";
    return {};
}

// The open file for the image reader. Once the decode is told to stop, every
// read fails; a JPEG is instead fed a second frame header, which the JPEG
// decoder refuses at once, where at the end of the data it would still
// compute every pixel from what it has.
class StoppableFile : public QIODevice {
public:
    StoppableFile(const FileHandle& file, const DecodeStop& stop, bool jpeg)
        : fd_(file.fd), size_(file.st.st_size), stop_(stop), jpeg_(jpeg) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override {
        if (!QIODevice::seek(pos)) return false;
        at_ = pos;
        return true;
    }

protected:
    qint64 readData(char* to, qint64 most) override {
        if (stop_.stops()) return refuse(to, most);
        const ssize_t got = readAt(fd_, to, std::size_t(std::min<qint64>(most, 1 << 20)), off_t(at_));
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

    int fd_;
    qint64 size_;
    qint64 at_ = 0;
    const DecodeStop& stop_;
    bool jpeg_;
};

const DecodeStop& neverStops() {
    static const DecodeStop never;
    return never;
}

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

std::uint32_t le32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

// Zeros after the end of an RLE file: enough to complete the longest run.
constexpr int kRunPadding = 512;

// Qt's BMP reader takes its pixels from wherever a failed seek left it when
// the pixel offset lies beyond the end, and its RLE readers complete a run the
// file cuts short from a byte they never read: the run's count, or what the
// stack held. So a BMP whose pixels would start beyond its end fails, and an
// RLE one is decoded from memory with zeros after its end, which complete a
// cut run with index 0, as cleared memory shows it. Other BMPs are still read
// straight from the file.
template <class Decode>
DecodeResult decodeBmpGuarded(QIODevice& device, const char* format, Decode decode) {
    if (std::strcmp(format, "bmp") != 0 || !device.seek(0)) return decode(device);
    const QByteArray head = device.peek(34);
    if (head.size() < 14) return decode(device);
    if (le32(head, 10) > std::uint64_t(device.size())) return DecodeResult::failed("no pixel data: the file ends before them");
    const bool runLength = head.size() >= 34 && le32(head, 14) >= 40 && (le32(head, 30) == 1 || le32(head, 30) == 2);
    if (!runLength) return decode(device);
    QByteArray bytes = device.readAll();
    bytes.append(QByteArray(kRunPadding, '\0'));
    QBuffer padded(&bytes);
    if (!padded.open(QIODevice::ReadOnly)) return DecodeResult::failed("cannot read");
    return decode(padded);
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
QImage widenedInPool(const QImage& image, PixelPool& pool) {
    const QImage::Format from = image.format();
    if ((from != QImage::Format_Indexed8 && from != QImage::Format_Grayscale8) ||
        qsizetype(image.width()) * image.height() * 4 < qsizetype(PixelPool::kSmallest))
        return {};
    const std::array<QRgb, 256> table = colourTable(image);
    bool opaque = true;
    for (int y = 0; y < image.height() && opaque; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) opaque = opaque && qAlpha(table[line[x]]) == 255;
    }
    QImage wide = pool.make(image.size(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (wide.isNull()) return {};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(wide.scanLine(y));
        for (int x = 0; x < image.width(); ++x) to[x] = table[line[x]];
    }
    return wide;
}

// The allocation limit of QImageReader is one for the whole process, read by
// every decode on every thread: it is set only where a decoder is made (before
// any decoding, in the viewer) and only ever raised, so that no decoder lowers
// it under another. Each decoder checks its own limit before reading pixels.
void allowAllocations(int limitMiB) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (QImageReader::allocationLimit() < limitMiB) QImageReader::setAllocationLimit(limitMiB);
}

}  // namespace

// Why a picture of this size is refused, or empty when it is not.
std::string QtDecoder::refusal(QSize size, std::uint64_t workingBytes) const {
    if (size.isEmpty()) return "zero size";
    if (size.width() > kLargestSide || size.height() > kLargestSide ||
        std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4 + workingBytes > (std::uint64_t(limitMiB_) << 20))
        return "too large";
    return {};
}

// Why a JPEG is refused before it is decoded: too many scans, or a picture
// and the decoder's working memory together over the limit. The device is
// left at its start.
std::string QtDecoder::jpegRefusal(QIODevice& device, const DecodeStop& stop) const {
    // The walk stops at once when told to, rather than read what the device
    // then feeds the image reader.
    const auto read = [&device, &stop](unsigned char* to, long long n) -> long long {
        return stop.stops() ? -1 : device.read(reinterpret_cast<char*>(to), n);
    };
    const JpegLayout layout = readJpegLayout(read, kMostJpegScans);
    if (!device.seek(0)) return "cannot read";
    if (layout.scans > kMostJpegScans) return "too many scans";
    if (!layout.hasFrame || layout.stopped) return {};  // the reader says what is wrong
    const std::uint64_t picture = std::uint64_t(layout.width) * std::uint64_t(layout.height) * 4;
    if (picture + layout.workingBytes() > std::uint64_t(limitMiB_) << 20) return "too large";
    return {};
}

QtDecoder::QtDecoder(int limitMiB, int spareBudgetMiB, double screenRatio)
    : limitMiB_(limitMiB), screenRatio_(screenRatio > 0 ? screenRatio : 1.0), pool_(std::make_shared<PixelPool>(std::size_t(std::max(spareBudgetMiB, 0)) << 20)) {
    allowAllocations(limitMiB_);
}

QtDecoder::~QtDecoder() = default;

const char* QtDecoder::formatOf(const unsigned char* d, std::size_t n) {
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return "bmp";
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return "gif";
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "jpeg";
    if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return "ico";  // ICO, CUR
    return nullptr;
}

DecodeResult QtDecoder::decodeFile(const std::string& path) { return decodeFile(path, neverStops()); }

DecodeResult QtDecoder::decodeFile(const std::string& path, const DecodeStop& stop) {
    const char* format = nullptr;
    FileHandle handle;
    const std::string why = openPictureFile(path, qint64(limitMiB_) << 20, handle, format);
    DecodeResult result;
    if (!why.empty()) {
        result = DecodeResult::failed(why);
    } else {
        StoppableFile file(handle, stop, std::strcmp(format, "jpeg") == 0);
        const auto decodeFrom = [this, format, &stop](QIODevice& d) { return decode(d, format, stop, screenRatio_); };
        result = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? decodeBmpGuarded(file, format, decodeFrom)
                                                                         : DecodeResult::failed("cannot read");
    }
    if (handle.st.st_ino != 0 || handle.st.st_dev != 0) result.stamp = stampOf(handle.st);
    return result;
}

DecodeResult QtDecoder::decodeBytes(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return DecodeResult::failed("empty");
    const char* format = formatOf(data, size);
    if (!format) return DecodeResult::failed("unknown format");
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!buffer.open(QIODevice::ReadOnly)) return DecodeResult::failed("cannot read");
    return decodeBmpGuarded(buffer, format, [this, format](QIODevice& d) { return decode(d, format, neverStops(), 1.0); });
}

DecodeResult QtDecoder::decode(QIODevice& device, const char* format, const DecodeStop& stop, double ratio) {
    if (std::strcmp(format, "jpeg") == 0) {
        const std::string why = jpegRefusal(device, stop);
        if (stop.stops()) return DecodeResult::failed(stop.reason());
        if (!why.empty()) return DecodeResult::failed(why);
    }
    // Qt's BMP reader passes over a V5 header's profile: read it here.
    const QColorSpace embedded = std::strcmp(format, "bmp") == 0 ? bmpEmbeddedProfile(device) : QColorSpace();
    QImage image;
    int transformation = QImageIOHandler::TransformationNone;
    const std::string why = read(device, format, image, transformation);
    if (stop.stops()) return DecodeResult::failed(stop.reason());
    if (!why.empty()) return DecodeResult::failed(why);
    if (image.isNull()) return DecodeResult::failed("cannot decode");
    if (const std::string big = refusal(image.size()); !big.empty()) return DecodeResult::failed(big);

    if (QImage wide = widenedInPool(image, *pool_); !wide.isNull()) image = std::move(wide);
    applyTransformation(image, QImageIOHandler::Transformations(transformation));
    toPaintFormat(image);
    convertToSrgb(image, embedded);
    if (image.isNull()) return DecodeResult::failed("out of memory");
    if (image.devicePixelRatio() != ratio) image.setDevicePixelRatio(ratio);
    return DecodeResult::loaded(std::make_shared<QtPicture>(std::move(image)));
}

// Reads the picture into image; empty on success, else why not.
std::string QtDecoder::read(QIODevice& device, const char* format, QImage& image, int& transformation) {
    // The JPEG and BMP readers decode into the image they are given when its
    // size and format are right; the GIF reader clears the image it makes and
    // the ICO reader gives up on a short file, so those two get none.
    const bool prepared = std::strcmp(format, "jpeg") == 0 || std::strcmp(format, "bmp") == 0;
    QImage::Format expected = QImage::Format_Invalid;
    QSize expectedSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!device.seek(0)) return "cannot read";
        QImageReader reader(&device, format);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(false);  // turned afterwards, after checking where the pixels went

        QSize size = reader.size();
        if (size == QSize()) return "unreadable header";
        size = QSize(std::abs(size.width()), std::abs(size.height()));  // a BMP stored top-down has a negative height
        transformation = int(reader.transformation());
        const std::uint64_t turned = transformation & QImageIOHandler::TransformationRotate90
                                         ? std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4 : 0;
        if (const std::string why = refusal(size, turned); !why.empty()) return why;

        const uchar* memory = nullptr;
        if (prepared) {
            if (attempt == 0) {
                expected = reader.imageFormat();
                expectedSize = size;
            }
            if (expected == QImage::Format_Invalid) return "unreadable header";
            image = pool_->make(expectedSize, expected);
            if (image.isNull()) return "out of memory";
            memory = image.constBits();
        }
        if (!reader.read(&image)) return "cannot decode: " + reader.errorString().toStdString();
        if (!prepared || image.constBits() == memory) return {};
        // The reader chose another format or size than it announced and put the
        // pixels in memory of its own, where rows a short file lacks are left
        // unset: once more, into a cleared image of the format and size it chose.
        expected = image.format();
        expectedSize = image.size();
        image = QImage();
        if (const std::string why = refusal(expectedSize); !why.empty()) return why;
    }
    return "decoder ignored the prepared image";
}

}  // namespace plix::qt
