/*
 * Reads a BMP's header fields at fixed byte offsets, without decoding pixels. The header check and
 * the profile lookup each fetch their own bytes through readSome and pick words out with le32, so
 * neither depends on the other having run. What a short file cannot answer comes back as false
 * flags or nullopt.
 */
#include "bmp_rules.h"

#include <algorithm>

namespace plix::imaging {

namespace {

constexpr std::int64_t kFileHeader = 14;
constexpr std::int64_t kV5Header = 124;
constexpr std::uint32_t kEmbedded = 0x4D424544;  // "MBED", as the header stores it
constexpr std::uint32_t kLargestProfile = 4u << 20;

// The little-endian 32-bit word at `at`; the caller has checked the size.
std::uint32_t le32(const unsigned char* b) {
    // Each byte is widened before its shift: promoted only to int, a top byte of 0x80 or more
    // would reach the sign bit.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Up to n bytes from `at`, fewer where the file ends or a read fails.
std::vector<unsigned char> readSome(const ByteSource& bytes, std::int64_t at, std::size_t n) {
    std::vector<unsigned char> out(n);
    ByteReader in(bytes, DecodeStop::never(), std::min<std::size_t>(n, 64 * 1024));
    in.seek(at);
    out.resize(in.readSome(out.data(), n));
    return out;
}

}  // namespace

BmpRules readBmpRules(const ByteSource& bytes) {
    BmpRules rules;
    const std::vector<unsigned char> head = readSome(bytes, 0, 34);
    if (head.size() < 14) return rules;
    rules.pixelsBeyondEnd = le32(head.data() + 10) > std::uint64_t(bytes.size());
    // The word at 30 belongs to the header only if that is at least 40 bytes long; after a shorter
    // one those bytes mean something else.
    rules.runLength = head.size() >= 34 && le32(head.data() + 14) >= 40 &&
                      (le32(head.data() + 30) == 1 || le32(head.data() + 30) == 2);
    return rules;
}

std::optional<std::vector<unsigned char>> paddedBytes(const ByteSource& bytes, const DecodeStop& stop) {
    std::vector<unsigned char> all(std::size_t(bytes.size()) + kRunPadding, 0);
    ByteReader in(bytes, stop, 1 << 20);
    const std::size_t got = in.readSome(all.data(), std::size_t(bytes.size()));
    if (in.failed()) return std::nullopt;
    // Fewer bytes may arrive than size() promised, and the zeros must follow the last one read:
    // 900 of 1000 leaves 1412, the last 512 still zero.
    all.resize(got + kRunPadding);
    return all;
}

std::optional<std::vector<unsigned char>> bmpEmbeddedProfile(const ByteSource& bytes) {
    const std::vector<unsigned char> head = readSome(bytes, 0, kFileHeader + kV5Header);
    if (head.size() < std::size_t(kFileHeader + kV5Header) || head[0] != 'B' || head[1] != 'M') return std::nullopt;
    if (le32(head.data() + kFileHeader) < kV5Header) return std::nullopt;  // no V5 header, no profile
    const std::uint32_t type = le32(head.data() + kFileHeader + 56);
    const std::uint32_t offset = le32(head.data() + kFileHeader + 112);  // from the header's start
    const std::uint32_t size = le32(head.data() + kFileHeader + 116);
    // The size is bounded before readSome, which allocates all of it up front.
    if (type != kEmbedded || size == 0 || size > kLargestProfile) return std::nullopt;
    std::vector<unsigned char> icc = readSome(bytes, kFileHeader + std::int64_t(offset), size);
    if (icc.size() != size) return std::nullopt;
    return icc;
}

}  // namespace plix::imaging
