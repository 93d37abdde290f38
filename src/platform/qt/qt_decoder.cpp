#include "qt_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qt_colour.h"
#include "qt_picture.h"

namespace plix::qt {

// Pixel memory handed back by pictures nobody holds any more, kept for the next
// picture of about the same size. A photo of 12 megapixels needs 48 MB; fresh
// memory of that size costs a page fault per 4 KiB and the kernel's zeroing on
// every open, which is a third of the decoding time.
class PixelPool : public std::enable_shared_from_this<PixelPool> {
public:
    ~PixelPool() {
        for (const Block& b : spare_) std::free(b.data);
    }

    // A zero-filled image of this size and format. Large ones sit in reused
    // memory that returns here when the last copy of the image goes.
    QImage make(QSize size, QImage::Format format) {
        const qsizetype bpl = (qsizetype(size.width()) * depthOf(format) + 31) / 32 * 4;
        const std::size_t bytes = std::size_t(bpl) * std::size_t(size.height());
        if (bytes < kSmallest) {
            QImage image(size, format);
            if (!image.isNull()) image.fill(0);
            return image;
        }
        Block block = take(bytes);
        if (!block.data) return {};
        std::memset(block.data, 0, bytes);
        auto* lease = new Lease{shared_from_this(), block};
        QImage image(static_cast<uchar*>(block.data), size.width(), size.height(), bpl, format,
                     &PixelPool::giveBack, lease);
        if (image.isNull()) {
            // Qt calls no clean-up for an image it did not make.
            giveBack(lease);
            return {};
        }
        return image;
    }

private:
    struct Block {
        void* data = nullptr;
        std::size_t size = 0;
    };
    struct Lease {
        std::shared_ptr<PixelPool> pool;
        Block block;
    };

    static constexpr std::size_t kSmallest = std::size_t(1) << 20;   // smaller ones come from malloc
    static constexpr std::size_t kLargestKept = std::size_t(160) << 20;  // 36 megapixels and some
    static constexpr std::size_t kSpares = 2;  // the picture on screen holds one more

    static int depthOf(QImage::Format format) {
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

    Block take(std::size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The smallest spare that fits without wasting more than half again.
            auto best = spare_.end();
            for (auto it = spare_.begin(); it != spare_.end(); ++it)
                if (it->size >= bytes && it->size - bytes <= bytes / 2 && (best == spare_.end() || it->size < best->size))
                    best = it;
            if (best != spare_.end()) {
                Block b = *best;
                spare_.erase(best);
                return b;
            }
        }
        const std::size_t rounded = (bytes + 4095) / 4096 * 4096;
        return {std::aligned_alloc(4096, rounded), rounded};
    }

    static void giveBack(void* info) {
        auto* lease = static_cast<Lease*>(info);
        lease->pool->keep(lease->block);
        delete lease;
    }

    void keep(Block block) {
        if (block.size > kLargestKept) {
            std::free(block.data);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(block);
        if (spare_.size() > kSpares) {  // the oldest goes
            std::free(spare_.front().data);
            spare_.erase(spare_.begin());
        }
    }

    std::mutex mutex_;
    std::vector<Block> spare_;
};

namespace {

constexpr int kLargestSide = 65535;  // beyond what any of the four formats can declare

ssize_t readSome(int fd, char* to, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, to, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// An open file, closed when it goes.
struct FileHandle {
    int fd = -1;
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
    struct stat st{};
    if (::fstat(file.fd, &st) != 0) return std::string("cannot stat: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size == 0) return "empty file";

    char head[8];
    qsizetype got = 0;
    while (got < qsizetype(sizeof head) && got < st.st_size) {
        const ssize_t n = readSome(file.fd, head + got, sizeof head - std::size_t(got));
        if (n < 0) return std::string("cannot read: ") + std::strerror(errno);
        if (n == 0) break;
        got += n;
    }
    if (got == 0) return "empty file";
    format = QtDecoder::formatOf(reinterpret_cast<const unsigned char*>(head), std::size_t(got));
    if (!format) return "unknown format";
    if (st.st_size > limitBytes) return "too large";
    return {};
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

}  // namespace

// Why a picture of this size is refused, or empty when it is not.
std::string QtDecoder::refusal(QSize size) const {
    if (size.isEmpty()) return "zero size";
    if (size.width() > kLargestSide || size.height() > kLargestSide ||
        qint64(size.width()) * size.height() * 4 > (qint64(limitMiB_) << 20))
        return "too large";
    return {};
}

QtDecoder::QtDecoder(int limitMiB, double screenRatio)
    : limitMiB_(limitMiB), screenRatio_(screenRatio > 0 ? screenRatio : 1.0), pool_(std::make_shared<PixelPool>()) {}

QtDecoder::~QtDecoder() = default;

const char* QtDecoder::formatOf(const unsigned char* d, std::size_t n) {
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return "bmp";
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return "gif";
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "jpeg";
    if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return "ico";  // ICO, CUR
    return nullptr;
}

DecodeResult QtDecoder::decodeFile(const std::string& path) {
    const char* format = nullptr;
    FileHandle handle;
    if (std::string why = openPictureFile(path, qint64(limitMiB_) << 20, handle, format); !why.empty())
        return DecodeResult::failed(why);
    QFile file;
    if (!file.open(handle.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return DecodeResult::failed("cannot read");
    return decode(file, format, screenRatio_);
}

DecodeResult QtDecoder::decodeBytes(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return DecodeResult::failed("empty");
    const char* format = formatOf(data, size);
    if (!format) return DecodeResult::failed("unknown format");
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!buffer.open(QIODevice::ReadOnly)) return DecodeResult::failed("cannot read");
    return decode(buffer, format, 1.0);
}

DecodeResult QtDecoder::decode(QIODevice& device, const char* format, double ratio) {
    // The JPEG and BMP readers decode into the image they are given when its
    // size and format are right; the GIF reader clears the image it makes and
    // the ICO reader gives up on a short file, so those two get none.
    const bool prepared = std::strcmp(format, "jpeg") == 0 || std::strcmp(format, "bmp") == 0;
    QImageReader::setAllocationLimit(limitMiB_);
    // Qt's BMP reader passes over a V5 header's profile: read it here.
    const QColorSpace embedded = std::strcmp(format, "bmp") == 0 ? bmpEmbeddedProfile(device) : QColorSpace();

    QImage image;
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone;
    QImage::Format expected = QImage::Format_Invalid;
    QSize expectedSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!device.seek(0)) return DecodeResult::failed("cannot read");
        QImageReader reader(&device, format);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(false);  // turned below, after checking where the pixels went

        QSize size = reader.size();
        if (size == QSize()) return DecodeResult::failed("unreadable header");
        size = QSize(std::abs(size.width()), std::abs(size.height()));  // a BMP stored top-down has a negative height
        if (const std::string why = refusal(size); !why.empty()) return DecodeResult::failed(why);
        transformation = reader.transformation();

        const uchar* memory = nullptr;
        if (prepared) {
            if (attempt == 0) {
                expected = reader.imageFormat();
                expectedSize = size;
            }
            if (expected == QImage::Format_Invalid) return DecodeResult::failed("unreadable header");
            image = pool_->make(expectedSize, expected);
            if (image.isNull()) return DecodeResult::failed("out of memory");
            memory = image.constBits();
        }
        if (!reader.read(&image)) {
            const QString why = reader.errorString();
            return DecodeResult::failed("cannot decode: " + why.toStdString());
        }
        if (!prepared || image.constBits() == memory) break;
        // The reader chose another format or size than it announced and put the
        // pixels in memory of its own, where rows a short file lacks are left
        // unset: once more, into a cleared image of the format and size it chose.
        if (attempt == 1) return DecodeResult::failed("decoder ignored the prepared image");
        expected = image.format();
        expectedSize = image.size();
        image = QImage();
        if (const std::string why = refusal(expectedSize); !why.empty()) return DecodeResult::failed(why);
    }
    if (image.isNull()) return DecodeResult::failed("cannot decode");
    if (const std::string why = refusal(image.size()); !why.empty()) return DecodeResult::failed(why);

    applyTransformation(image, transformation);
    toPaintFormat(image);
    convertToSrgb(image, embedded);
    if (image.isNull()) return DecodeResult::failed("out of memory");
    if (image.devicePixelRatio() != ratio) image.setDevicePixelRatio(ratio);
    return DecodeResult::loaded(std::make_shared<QtPicture>(std::move(image)));
}

}  // namespace plix::qt
