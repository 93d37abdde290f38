// The marker walk that sizes up a JPEG before it is decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/jpeg_layout.h"

using plix::imaging::ByteReader;
using plix::imaging::ByteSource;
using plix::imaging::JpegLayout;
using plix::imaging::readJpegLayout;

namespace {

using Bytes = std::vector<unsigned char>;

// Taking `a` by value lets a chain such as kSoi + frame(...) + kEoi grow from left to right while
// the shared constants stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// A frame header of the given kind (0xC0 baseline, 0xC2 progressive) with
// components given as packed sampling factors (0x22 is 2 x 2).
unsigned char u8(std::size_t v) { return static_cast<unsigned char>(v & 0xFF); }

// Sizes are written high byte first and height goes before width, as the format has it. Component
// ids count from 1, and each component names quantisation table 0.
Bytes frame(int marker, int w, int h, const std::vector<int>& sampling) {
    // The length counts its own two bytes but not the marker's: 11 for one component, 17 for
    // three.
    const std::size_t length = 8 + 3 * sampling.size();
    Bytes b = {0xFF, u8(std::size_t(marker)), u8(length >> 8), u8(length), 8, u8(std::size_t(h) >> 8), u8(std::size_t(h)),
               u8(std::size_t(w) >> 8), u8(std::size_t(w)), u8(sampling.size())};
    for (std::size_t i = 0; i < sampling.size(); ++i) b = b + Bytes{u8(i + 1), u8(std::size_t(sampling[i])), 0};
    return b;
}

// A scan header for one component followed by its entropy-coded data.
Bytes scan(const Bytes& data) { return Bytes{0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0} + data; }

// The file's bytes, at most `chunk` of them a read.
class Chunked : public ByteSource {
public:
    // Only a reference to the file is kept, so the bytes must outlive this source.
    Chunked(const Bytes& file, std::size_t chunk) : file_(file), chunk_(chunk) {}
    std::int64_t size() const override { return std::int64_t(file_.size()); }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override {
        // This has to come before the subtraction below, which is unsigned and would wrap for an
        // offset past the end. Returning 0 means the end of the file, unlike the -1 of a failed
        // read.
        if (std::size_t(at) >= file_.size()) return 0;
        // With a file of 10 bytes and a chunk of 3, a read of 3 at offset 8 gives 2.
        const std::size_t step = std::min({std::size_t(n), chunk_, file_.size() - std::size_t(at)});
        std::memcpy(to, file_.data() + at, step);
        return static_cast<std::int64_t>(step);
    }

private:
    const Bytes& file_;
    std::size_t chunk_;
};

// Every read fails.
class Unreadable : public ByteSource {
public:
    // A size above zero keeps this source from looking like an empty file.
    std::int64_t size() const override { return 1000; }
    std::int64_t readAt(std::int64_t, unsigned char*, std::int64_t) const override { return -1; }
};

// The default chunk of 3 bytes is shorter than any header built here, so markers and lengths fall
// across reads. Tests with larger files or many scans pass 4096.
JpegLayout walk(const Bytes& file, int maxScans = 256, std::size_t chunk = 3) {
    const Chunked source(file, chunk);
    ByteReader in(source, plix::imaging::DecodeStop::never(), chunk);
    return readJpegLayout(in, maxScans);
}

TEST(JpegLayout, CountsScansAcrossStuffingRestartsAndFillBytes) {
    const Bytes app0 = {0xFF, 0xE0, 0, 6, 0xFF, 0xDA, 0xFF, 0xDA};  // a segment's content is not a marker
    struct Case {
        const char* name;
        Bytes file;
        int scans;
    };
    // Inside a scan, 0xFF 0x00 is a data byte and 0xFF 0xD0 to 0xFF 0xD7 are restarts, so neither
    // ends it. In the fill case five 0xFF bytes in a row come before the second 0xDA, which still
    // counts as one marker.
    const std::vector<Case> cases = {
        {"one scan, stuffed and restarted", kSoi + frame(0xC0, 16, 16, {0x11}) + scan({1, 0xFF, 0x00, 2, 0xFF, 0xD0, 3, 0xFF, 0xD7}) + kEoi, 1},
        {"segment content looks like markers", kSoi + app0 + frame(0xC2, 16, 16, {0x11}) + scan({1}) + scan({2}) + kEoi, 2},
        {"fill bytes before markers", kSoi + frame(0xC2, 8, 8, {0x11}) + scan({1, 0xFF, 0xFF, 0xFF}) + Bytes{0xFF} + scan({}) + kEoi, 2},
        {"nothing counted after the end", kSoi + frame(0xC2, 8, 8, {0x11}) + scan({}) + kEoi + scan({}) + scan({}), 1},
        {"cut short in a scan", kSoi + frame(0xC2, 8, 8, {0x11}) + scan({}) + scan({5, 0xFF, 0x00}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JpegLayout layout = walk(c.file);
        EXPECT_TRUE(layout.hasFrame);
        EXPECT_EQ(layout.scans, c.scans);
        // This holds for the file cut short too: running out of bytes is not a failed read.
        EXPECT_FALSE(layout.stopped);
    }
}

TEST(JpegLayout, StopsCountingOnePastTheMostAskedFor) {
    Bytes file = kSoi + frame(0xC2, 4096, 4096, {0x11});
    for (int i = 0; i < 5000; ++i) file = file + scan({});
    const JpegLayout layout = walk(file + kEoi, 256, 4096);
    // 257 is the limit of 256 plus one, enough to tell that the file has too many without counting
    // all 5000.
    EXPECT_EQ(layout.scans, 257);
    EXPECT_TRUE(layout.progressive);
    EXPECT_EQ(layout.width, 4096);
}

TEST(JpegLayout, AFailedReadStopsTheWalk) {
    const Unreadable source;
    ByteReader in(source);
    const JpegLayout layout = readJpegLayout(in, 256);
    EXPECT_TRUE(layout.stopped);
    EXPECT_FALSE(layout.hasFrame);
}

TEST(JpegLayout, WorkingMemoryKeepsEveryCoefficientOnlyForSeveralScans) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t atLeast, atMost;
    };
    const std::uint64_t px = 4096ull * 4096;
    // At 4:2:0 each chroma component has a quarter of the samples, so 1 + 1/4 + 1/4 = 1.5
    // coefficients a pixel, at two bytes each, make 3 * px. The sides are multiples of 16, so no
    // padding blocks blur the exact figures. The progressive files need the full amount even with
    // a single scan, while baseline needs it only when its components come in separate scans.
    const std::vector<Case> cases = {
        // Two bytes for each coefficient of each of three full components.
        {"progressive 4:4:4", kSoi + frame(0xC2, 4096, 4096, {0x11, 0x11, 0x11}) + scan({}) + kEoi, 6 * px, 6 * px},
        {"progressive 4:2:0", kSoi + frame(0xC2, 4096, 4096, {0x22, 0x11, 0x11}) + scan({}) + kEoi, 3 * px, 3 * px},
        {"baseline, three scans", kSoi + frame(0xC0, 4096, 4096, {0x11, 0x11, 0x11}) + scan({}) + scan({}) + scan({}) + kEoi, 6 * px, 6 * px},
        {"baseline, one scan", kSoi + frame(0xC0, 4096, 4096, {0x22, 0x11, 0x11}) + scan({}) + kEoi, 1, px / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t bytes = walk(c.file, 256, 4096).workingBytes();
        EXPECT_GE(bytes, c.atLeast);
        EXPECT_LE(bytes, c.atMost);
    }
}

}  // namespace
