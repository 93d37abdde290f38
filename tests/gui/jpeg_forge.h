#pragma once
// Hostile JPEG files made out of a real one, for the window tests and the
// benchmarks: the same file declaring another size, and optionally followed by
// many empty scans (each of which makes a decoder walk every block of the
// declared picture). Every Huffman table of the source is written before its
// first scan, so that the empty scans have tables to name.
#include <cstddef>
#include <optional>
#include <vector>

namespace plix::forge {

using Bytes = std::vector<unsigned char>;

struct Segment {
    unsigned char marker;
    Bytes bytes;  // the whole segment: FF, marker, length and body
};

// The entropy-coded data from `at` to the next marker that is neither
// stuffing nor a restart marker.
inline std::size_t entropyEnd(const Bytes& in, std::size_t at) {
    while (at + 1 < in.size()) {
        if (in[at] == 0xFF && in[at + 1] != 0x00 && (in[at + 1] < 0xD0 || in[at + 1] > 0xD7)) return at;
        ++at;
    }
    return in.size();
}

// The segments of `in` up to its first scan; the first scan's header and
// data in `firstScan`.
inline bool split(const Bytes& in, std::vector<Segment>& head, std::vector<Segment>& tables, Bytes& firstScan) {
    if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8) return false;
    std::size_t at = 2;
    bool inHead = true;
    while (at + 4 <= in.size()) {
        if (in[at] != 0xFF) return false;
        const unsigned char marker = in[at + 1];
        if (marker == 0xD9) break;
        const std::size_t length = std::size_t(in[at + 2]) << 8 | in[at + 3];
        if (at + 2 + length > in.size()) return false;
        Segment s{marker, Bytes(in.begin() + long(at), in.begin() + long(at + 2 + length))};
        at += 2 + length;
        if (marker == 0xDA) {
            const std::size_t end = entropyEnd(in, at);
            if (inHead) {
                firstScan = s.bytes;
                firstScan.insert(firstScan.end(), in.begin() + long(at), in.begin() + long(end));
            }
            inHead = false;
            at = end;
        } else if (marker == 0xC4) {
            tables.push_back(s);
            if (inHead) head.push_back(s);
        } else if (inHead) {
            head.push_back(std::move(s));
        }
    }
    return !firstScan.empty();
}

inline void declareSize(std::vector<Segment>& head, unsigned width, unsigned height) {
    for (Segment& s : head) {
        if (s.marker < 0xC0 || s.marker > 0xC3) continue;  // a frame header: SOF0 to SOF3
        s.bytes[5] = static_cast<unsigned char>(height >> 8);
        s.bytes[6] = static_cast<unsigned char>(height);
        s.bytes[7] = static_cast<unsigned char>(width >> 8);
        s.bytes[8] = static_cast<unsigned char>(width);
    }
}


// `in` declaring width x height, with its first scan only, then emptyScans
// scans of no data (for a progressive source); nothing when `in` is not a
// JPEG this can read.
inline std::optional<Bytes> forgeJpeg(const Bytes& in, unsigned width, unsigned height, int emptyScans) {
    std::vector<Segment> head, tables;
    Bytes firstScan;
    if (!split(in, head, tables, firstScan)) return std::nullopt;
    declareSize(head, width, height);
    Bytes out{0xFF, 0xD8};
    for (const Segment& s : head) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    if (emptyScans > 0)
        for (const Segment& s : tables) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    out.insert(out.end(), firstScan.begin(), firstScan.end());
    // The first component's AC coefficients 1 to 63, first pass, with no data.
    const Bytes emptyScan{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00};
    for (int i = 0; i < emptyScans; ++i) out.insert(out.end(), emptyScan.begin(), emptyScan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace plix::forge
