// The clipboard's PNG encoder: every file it makes is checked chunk by chunk
// (each CRC, the one zlib stream across the IDAT chunks with its Adler-32)
// and decoded back with Qt's reader to the same pixels.
#include <gtest/gtest.h>

#include <QImage>

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qt/services/qt_png.h"
#include "platform/worker_pool.h"

using plix::qt::encodePng;
using plix::qt::PngOptions;
using plix::qt::PngOutcome;

namespace {

// The seed is fixed, so each run draws the same pixels. They are drawn as straight ARGB32 and
// converted only at the end: RGB32 drops the alpha and keeps the colours, while the premultiplied
// format scales the colours by it.
QImage noise(int w, int h, QImage::Format format, unsigned seed = 3) {
    QImage image(w, h, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            QRgb p = random();
            // Every alpha from clear to opaque, the extremes often.
            const int a = (x + y) % 5 == 0 ? 0 : (x + y) % 5 == 1 ? 255 : qAlpha(p);
            line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), a);
        }
    }
    return image.convertToFormat(format);
}

// Smooth along each axis, with a sum that wraps at 256. The divisions round down and x stays below
// w, so red stops short of 255: at w = 640 the last column gets 639 * 255 / 640 = 254.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
    return image;
}

// Reads four bytes, most significant first, as PNG stores its numbers. The cast to unsigned char
// keeps bytes of 0x80 and above from being sign-extended into the higher ones. The caller makes
// sure that four bytes are there.
std::uint32_t be32(const QByteArray& d, qsizetype at) {
    const auto* u = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

// The file's structure, checked byte by byte: the signature, IHDR first and
// IEND last, every chunk's CRC, and the IDAT chunks together one zlib stream
// (its header and Adler-32 checked by zlib) of exactly the filtered rows.
struct Structure {
    int width = 0, height = 0, colourType = -1, idats = 0;
    std::string failure;  // empty when the file is sound
};

// Walks the chunks once, gathering the IDAT data, then inflates it in one go. The first check that
// does not hold ends the walk: the comma in each return sets the failure, then hands back s with
// whatever was read so far.
Structure structureOf(const QByteArray& png) {
    Structure s;
    if (!png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) return s.failure = "no signature", s;
    QByteArray stream;
    std::vector<std::string> types;
    qsizetype at = 8;
    // A chunk takes 12 bytes besides its data: four of length, four of type and four of CRC.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(png, at);
        if (at + 12 + qsizetype(length) > png.size()) return s.failure = "a chunk runs past the end", s;
        const std::string type(png.constData() + at + 4, 4);
        const auto* body = reinterpret_cast<const Bytef*>(png.constData() + at + 4);
        // The CRC covers the type and the data but not the length, so it runs over 4 + length
        // bytes from the type on; the stored value follows the data.
        if (crc32(0, body, 4 + length) != be32(png, at + 8 + length)) return s.failure = "bad CRC in " + type, s;
        const QByteArray data = png.mid(at + 8, length);
        if (type == "IHDR") {
            s.width = int(be32(data, 0));
            s.height = int(be32(data, 4));
            if (data[8] != 8) return s.failure = "not 8 bits a channel", s;
            s.colourType = data[9];
        }
        if (type == "IDAT") {
            // Once an IDAT has been seen, the chunk before another one must be an IDAT too.
            if (!types.empty() && types.back() != "IDAT" && s.idats > 0) return s.failure = "IDAT chunks apart", s;
            stream += data;
            ++s.idats;
        }
        types.push_back(type);
        at += 12 + length;
    }
    // Fewer than 12 bytes left over end the loop without being read, and show up here.
    if (at != png.size()) return s.failure = "bytes after the last chunk", s;
    if (types.empty() || types.front() != "IHDR" || types.back() != "IEND") return s.failure = "IHDR or IEND misplaced", s;
    const int channels = s.colourType == 6 ? 4 : 3;
    // Each row is one filter byte and then its pixels: 1 by 50 without alpha makes 50 * (1 + 3) =
    // 200 bytes.
    const std::size_t want = std::size_t(s.height) * (1 + std::size_t(s.width) * channels);
    // One byte more than wanted, so that a stream one byte too long can still end and be told by
    // its count.
    std::vector<Bytef> rows(want + 1);
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = rows.data();
    z.avail_out = uInt(rows.size());
    // All the input and all the room are given at once, so a single call must reach Z_STREAM_END,
    // which zlib returns only when the Adler-32 matches.
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t got = z.total_out;
    const uInt left = z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return s.failure = "the zlib stream does not end cleanly: " + std::to_string(rc), s;
    // Input left after the stream's end counts as a failure too, even when the rows are complete.
    if (got != want || left != 0) return s.failure = "the stream holds " + std::to_string(got) + " bytes, not " + std::to_string(want), s;
    return s;
}

// The pixels as ARGB32, not premultiplied, as the viewer's pictures tell
// them (qUnpremultiply, whose rounding Qt's own conversion does not share).
QImage straight(const QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied) return image.convertToFormat(QImage::Format_ARGB32);
    QImage out(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.setPixel(x, y, qUnpremultiply(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]));
    return out;
}

}  // namespace

TEST(Png, FilesAreSoundAndDecodeBackToTheSamePixels) {
    struct Case {
        const char* name;
        QImage image;
        int threads;
        std::size_t bandBytes;
    };
    // Band sizes are set against the row sizes: 3 * 129 * 4 is three rows of four-byte pixels,
    // which 77 rows do not divide into evenly, and 640 * 3 * 4 is four rows of three-byte pixels,
    // so nine rows give few bands for eight threads.
    const std::vector<Case> cases = {
        {"one pixel", noise(1, 1, QImage::Format_RGB32), 4, 1 << 20},
        {"one opaque column, a band per row", noise(1, 50, QImage::Format_RGB32), 3, 1},
        {"one translucent row", noise(333, 1, QImage::Format_ARGB32), 2, 1 << 20},
        {"opaque noise, one band", noise(97, 61, QImage::Format_RGB32), 1, 1 << 20},
        {"opaque noise, many bands on many threads", noise(301, 203, QImage::Format_RGB32), 6, 4000},
        {"premultiplied, many bands", noise(257, 130, QImage::Format_ARGB32_Premultiplied), 4, 10000},
        {"straight alpha, bands of uneven rows", noise(129, 77, QImage::Format_ARGB32), 5, 3 * 129 * 4},
        {"more threads than bands", gradient(640, 9), 8, 640 * 3 * 4},
        {"a gradient across bands", gradient(1500, 700), 8, 1 << 18},
        {"greys, converted first", noise(40, 30, QImage::Format_Grayscale8), 2, 500},
        {"RGB888, converted first", noise(41, 31, QImage::Format_RGB888), 2, 500},
        {"RGBA8888, converted first", noise(42, 32, QImage::Format_RGBA8888), 2, 500},
    };
    plix::WorkerPool helpers(plix::WorkerPool::wide(8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngOptions options;
        options.threads = c.threads;
        options.helpers = &helpers;
        options.bandBytes = c.bandBytes;
        const auto result = encodePng(c.image, options);
        ASSERT_EQ(result.outcome, PngOutcome::Made);
        const Structure s = structureOf(result.bytes);
        ASSERT_EQ(s.failure, "");
        EXPECT_EQ(s.width, c.image.width());
        EXPECT_EQ(s.height, c.image.height());
        // Colour type 6 is RGB with alpha and 2 is RGB alone, so the grey picture is expected as 2
        // as well.
        EXPECT_EQ(s.colourType, c.image.hasAlphaChannel() ? 6 : 2);
        const QImage back = QImage::fromData(result.bytes, "PNG");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.hasAlphaChannel(), c.image.hasAlphaChannel());
        // Both sides are brought to straight ARGB32 and compared exactly, so with straight alpha
        // even the colour of a fully clear pixel has to survive.
        const QImage want = straight(c.image), got = straight(back);
        // Counts every differing pixel but prints only the first three, as the count is raised
        // inside the condition.
        int wrong = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (want.pixel(x, y) != got.pixel(x, y) && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << got.pixel(x, y) << ", not "
                                  << want.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Png, TheSameFileWhateverTheThreads) {
    const QImage image = noise(400, 300, QImage::Format_RGB32);
    PngOptions one;
    one.bandBytes = 20000;
    // Copied after the band size is set, so the two runs differ only in threads and helpers.
    PngOptions many = one;
    plix::WorkerPool helpers(plix::WorkerPool::wide(6));
    many.threads = 7;
    many.helpers = &helpers;
    EXPECT_EQ(encodePng(image, one).bytes, encodePng(image, many).bytes);
}

TEST(Png, StopsWhenAskedOrPastTheLargestFileWanted) {
    const QImage image = noise(500, 400, QImage::Format_RGB32);
    PngOptions options;
    plix::WorkerPool helpers(plix::WorkerPool::wide(3));
    options.threads = 4;
    options.helpers = &helpers;
    options.bandBytes = 10000;
    // The limits below are set from this size, which relies on the same picture and options giving
    // the same size again.
    const std::size_t size = std::size_t(encodePng(image, options).bytes.size());

    // Already set before the call, so the outcome does not hang on timing.
    std::atomic<bool> stop{true};
    options.stop = &stop;
    auto result = encodePng(image, options);
    EXPECT_EQ(result.outcome, PngOutcome::Stopped);
    EXPECT_TRUE(result.bytes.isEmpty());
    // Cleared so that the size limit alone decides the next outcomes.
    options.stop = nullptr;

    // The limit is inclusive: one byte under the file's size is too large, the exact size is made.
    options.mostBytes = size - 1;
    result = encodePng(image, options);
    EXPECT_EQ(result.outcome, PngOutcome::TooLarge);
    EXPECT_TRUE(result.bytes.isEmpty());
    options.mostBytes = size;
    EXPECT_EQ(encodePng(image, options).outcome, PngOutcome::Made);

    // A null picture has no pixels to encode and is told apart from a stop or a size limit.
    EXPECT_EQ(encodePng(QImage(), options).outcome, PngOutcome::Failed);
}
