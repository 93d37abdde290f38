#include "qt_colour.h"

#include <QByteArray>

namespace plix::qt {

namespace {

constexpr qint64 kFileHeader = 14;
constexpr qint64 kV5Header = 124;
constexpr quint32 kEmbedded = 0x4D424544;  // "MBED", as the header stores it
constexpr quint32 kLargestProfile = 4u << 20;

// The little-endian 32-bit word at `at`; the caller has checked the size.
quint32 word(const QByteArray& bytes, qint64 at) {
    quint32 v = 0;
    for (qint64 i = 3; i >= 0; --i) v = v << 8 | quint8(bytes.at(at + i));
    return v;
}

}  // namespace

QColorSpace bmpEmbeddedProfile(QIODevice& device) {
    if (!device.seek(0)) return {};
    const QByteArray head = device.read(kFileHeader + kV5Header);
    device.seek(0);
    if (head.size() < kFileHeader + kV5Header || !head.startsWith("BM")) return {};
    if (word(head, kFileHeader) < kV5Header) return {};  // no V5 header, no profile
    const quint32 type = word(head, kFileHeader + 56);
    const quint32 offset = word(head, kFileHeader + 112);  // from the header's start
    const quint32 size = word(head, kFileHeader + 116);
    if (type != kEmbedded || size == 0 || size > kLargestProfile) return {};
    if (!device.seek(kFileHeader + qint64(offset))) return {};
    const QByteArray icc = device.read(qint64(size));
    device.seek(0);
    if (icc.size() != qint64(size)) return {};
    return QColorSpace::fromIccProfile(icc);
}

void convertToSrgb(QImage& image, const QColorSpace& profile) {
    if (image.isNull()) return;
    if (profile.isValid()) image.setColorSpace(profile);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) image.convertToColorSpace(srgb);
}

}  // namespace plix::qt
