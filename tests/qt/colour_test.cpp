// Pictures with an embedded colour profile are shown in sRGB.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "support/avif_maker.h"

using plix::DecodeResult;
using plix::DecodeState;
using plix::qt::QtDecoder;

namespace {

using Rgb = std::array<double, 3>;
using Matrix = std::array<Rgb, 3>;

// Linear-light conversions to sRGB's primaries (both spaces share D65).
constexpr Matrix kP3ToSrgb{{{1.2249401, -0.2249404, 0.0}, {-0.0420569, 1.0420571, 0.0}, {-0.0196376, -0.0786361, 1.0982735}}};
// Each row sums to one within rounding, so white stays white: 1.3982832 - 0.3982831 is 1.0000001,
// a surplus that vanishes in eight bits. An edited coefficient has to keep that sum.
constexpr Matrix kAdobeToSrgb{{{1.3982832, -0.3982831, 0.0}, {0.0, 1.0, 0.0}, {0.0, -0.0429383, 1.0429383}}};

// The curve is a straight line near black and a power above it, so both directions need their own
// threshold: 0.04045 / 12.92 is about 0.0031308, where linearToSrgb switches over.
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double adobeToLinear(double v) { return std::pow(v, 563.0 / 256.0); }

// What an 8-bit colour of the given space is in 8-bit sRGB, worked out here
// from the spaces' published primaries and curves.
QRgb expectedSrgb(QRgb in, const Matrix& m, double (*toLinear)(double)) {
    // The matrix holds for linear light only, so the channels go through the curve of their own
    // space first and through the sRGB curve at the end.
    const Rgb lin{toLinear(qRed(in) / 255.0), toLinear(qGreen(in) / 255.0), toLinear(qBlue(in) / 255.0)};
    int out[3];
    for (int i = 0; i < 3; ++i) {
        // A colour outside sRGB gives a value below 0 or above 1, which the clamp brings back to
        // the edge. P3's teal (40, 160, 150) has linear red 0.021 and green 0.352, so its red
        // becomes 1.225 * 0.021 - 0.225 * 0.352, about -0.05, and ends as 0.
        const double v = m[i][0] * lin[0] + m[i][1] * lin[1] + m[i][2] * lin[2];
        out[i] = int(std::lround(255.0 * linearToSrgb(std::clamp(v, 0.0, 1.0))));
    }
    return qRgb(out[0], out[1], out[2]);
}

// The largest difference of the three colour channels. Alpha is left out, so the half transparent
// AVIF can be compared with an opaque expected colour.
int distance(std::uint32_t a, QRgb b) {
    return std::max({std::abs(int(qRed(a)) - qRed(b)), std::abs(int(qGreen(a)) - qGreen(b)),
                     std::abs(int(qBlue(a)) - qBlue(b))});
}

QByteArray jpegOf(QRgb colour, const QColorSpace& space, const char* format = "jpeg") {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    // Setting the colour space only tags the image and leaves its pixel values alone, so the file
    // holds the given numbers and the profile says how to read them. An invalid space, as {}
    // gives, leaves the picture untagged.
    if (space.isValid()) image.setColorSpace(space);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// The fill is one ARGB word: alpha 160 over teal gives 0xA028A096. The alpha byte of the colour
// argument is masked off so that only the alpha parameter counts.
QByteArray avifOf(QRgb colour, const QColorSpace& space, int alpha = 255) {
    const QByteArray icc = space.isValid() ? space.iccProfile() : QByteArray();
    const std::vector<unsigned char> bytes = plix::test::makeAvif(
        {.alpha = alpha < 255, .icc = {icc.begin(), icc.end()}, .fill = std::uint32_t(alpha) << 24 | (colour & 0xFFFFFF)});
    EXPECT_FALSE(bytes.empty());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A JPEG whose APP2 segment claims to be an ICC profile and holds nonsense.
QByteArray withBrokenProfile(const QByteArray& jpeg) {
    // The length is spelt out because the literal contains a zero byte: twelve bytes of name with
    // its terminator, then chunk 1 of 1.
    QByteArray segment("ICC_PROFILE\0\x01\x01", 14);
    segment += QByteArray(200, '\x5a');
    QByteArray app2("\xFF\xE2", 2);
    // A JPEG segment's length counts its own two bytes but not the marker: 14 + 200 + 2 is 216.
    const quint16 length = quint16(segment.size() + 2);
    app2 += char(length >> 8);
    app2 += char(length & 0xFF);
    return jpeg.left(2) + app2 + segment + jpeg.mid(2);
}

void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }

// A 24-bit 8 x 8 BMP with a V5 header of the given colour space type, and the
// profile after the pixels when it is embedded.
QByteArray bmpV5(QRgb colour, quint32 csType, const QByteArray& profile) {
    // Eight pixels of three bytes make 24, already a multiple of four, so the rows need no
    // padding. The pixels take 192 bytes and start at 14 + 124 = 138.
    const int header = 124, row = 8 * 3, pixels = row * 8, offset = 14 + header;
    QByteArray b(offset + pixels, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, quint32(offset));
    put32(b, 14, quint32(header));
    put32(b, 18, 8);
    put32(b, 22, 8);
    b[26] = 1;   // planes
    b[28] = 24;  // bits per pixel
    put32(b, 14 + 20, quint32(pixels));
    put32(b, 14 + 56, csType);
    put32(b, 14 + 108, 4);  // rendering intent: perceptual
    if (!profile.isEmpty()) {
        // Counted from the header, the profile lies at 124 + 192 = 316, which is byte 330 of the
        // file, just where it is appended below.
        put32(b, 14 + 112, quint32(header + pixels));  // from the header's start
        put32(b, 14 + 116, quint32(profile.size()));
    }
    for (int i = 0; i < 64; ++i) {
        b[offset + 3 * i] = char(qBlue(colour));
        b[offset + 3 * i + 1] = char(qGreen(colour));
        b[offset + 3 * i + 2] = char(qRed(colour));
    }
    b += profile;
    // The file size can only be filled in once the profile has been appended.
    put32(b, 2, quint32(b.size()));
    return b;
}

// The file lives as long as the object. Copying is ruled out because each copy would remove the
// same path.
struct File {
    explicit File(const QByteArray& bytes) {
        char name[] = "/tmp/plix-colour-XXXXXX";
        // mkstemp replaces the X's in place, so the name must be a writable array and is copied to
        // path only afterwards.
        const int fd = ::mkstemp(name);
        path = name;
        EXPECT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    ~File() { std::filesystem::remove(path); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::string path;
};

// Pixel (4, 4) lies inside both the 16 x 16 pictures and the 8 x 8 BMPs. Without a picture the
// result is 0, after the failed expectation has given the reason.
std::uint32_t centreOf(const QByteArray& bytes) {
    File file(bytes);
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    const DecodeResult r = decoder.decodeFile(file.path);
    EXPECT_EQ(r.state, DecodeState::Loaded) << r.error;
    return r.picture ? r.picture->pixel(4, 4) : 0;
}

}  // namespace

TEST(Colour, PicturesWithAProfileAreShownInSrgb) {
    constexpr quint32 kEmbedded = 0x4D424544;
    struct Case {
        const char* what;
        QByteArray bytes;
        QRgb expected;
    };
    const QRgb orange = qRgb(200, 100, 50), teal = qRgb(40, 160, 150);
    const Case cases[] = {
        {"JPEG in Display P3", jpegOf(orange, QColorSpace::DisplayP3), expectedSrgb(orange, kP3ToSrgb, srgbToLinear)},
        {"JPEG in Display P3, teal", jpegOf(teal, QColorSpace::DisplayP3), expectedSrgb(teal, kP3ToSrgb, srgbToLinear)},
        {"JPEG in Adobe RGB", jpegOf(orange, QColorSpace::AdobeRgb), expectedSrgb(orange, kAdobeToSrgb, adobeToLinear)},
        {"JPEG in sRGB", jpegOf(orange, QColorSpace::SRgb), orange},
        {"AVIF in Display P3", avifOf(orange, QColorSpace::DisplayP3), expectedSrgb(orange, kP3ToSrgb, srgbToLinear)},
        {"AVIF in Display P3, half transparent", avifOf(teal, QColorSpace::DisplayP3, 160),
         expectedSrgb(teal, kP3ToSrgb, srgbToLinear)},
        {"AVIF without a profile", avifOf(orange, {}), orange},
        {"JPEG without a profile", jpegOf(orange, {}), orange},
        {"JPEG with a broken profile", withBrokenProfile(jpegOf(orange, {})), orange},
        {"PNG in Display P3", jpegOf(orange, QColorSpace::DisplayP3, "png"), expectedSrgb(orange, kP3ToSrgb, srgbToLinear)},
        {"PNG without a profile", jpegOf(orange, {}, "png"), orange},
        {"BMP with a Display P3 profile", bmpV5(orange, kEmbedded, QColorSpace(QColorSpace::DisplayP3).iccProfile()),
         expectedSrgb(orange, kP3ToSrgb, srgbToLinear)},
        {"BMP with a broken profile", bmpV5(orange, kEmbedded, QByteArray(300, '\x11')), orange},
        {"BMP linked to a profile file", bmpV5(orange, 0x4C494E4B /* LINK */, QByteArray("/etc/passwd")), orange},
        {"BMP in sRGB", bmpV5(orange, 0x73524742 /* sRGB */, {}), orange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The JPEG round trip itself may move a channel by a step or two.
        EXPECT_LE(distance(centreOf(c.bytes), c.expected), 3)
            << std::hex << centreOf(c.bytes) << " for " << c.expected;
    }
}

TEST(Colour, AProfileActuallyChangesTheColour) {
    // Guards the table above against a decoder that ignores every profile:
    // P3's orange is visibly redder in sRGB.
    const QRgb orange = qRgb(200, 100, 50);
    // Worked through the matrix, (200, 100, 50) in P3 comes to about (215, 93, 31) in sRGB. The
    // blue channel moves most, by 19, well above the 3 that the table tolerates.
    EXPECT_GT(distance(expectedSrgb(orange, kP3ToSrgb, srgbToLinear), orange), 10);
    EXPECT_GT(distance(centreOf(jpegOf(orange, QColorSpace::DisplayP3)), orange), 10);
}
