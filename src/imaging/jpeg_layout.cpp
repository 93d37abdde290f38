#include "jpeg_layout.h"

#include <algorithm>

namespace plix::imaging {

namespace {

int twoBytes(ByteReader& in) {
    const int hi = in.next();
    const int lo = in.next();
    return hi < 0 || lo < 0 ? -1 : hi << 8 | lo;
}

bool isFrameHeader(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool isProgressive(int m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }
bool isRestart(int m) { return m >= 0xD0 && m <= 0xD7; }

// Reads a frame header's content (after its length); false when it is cut short.
bool readFrame(ByteReader& in, int marker, int length, JpegLayout& layout) {
    const int precision = in.next();
    const int height = twoBytes(in), width = twoBytes(in), count = in.next();
    if (precision < 0 || height < 0 || width < 0 || count < 0) return false;
    layout.hasFrame = true;
    layout.progressive = isProgressive(marker);
    layout.height = height;
    layout.width = width;
    layout.components.clear();
    for (int i = 0; i < count; ++i) {
        const int id = in.next(), hv = in.next(), table = in.next();
        if (id < 0 || hv < 0 || table < 0) return false;
        layout.components.push_back({std::clamp(hv >> 4, 1, 4), std::clamp(hv & 15, 1, 4)});
    }
    return in.skip(std::max(0, length - 8 - 3 * count));
}

// Steps over entropy-coded data; returns the marker that ends it, or -1.
int skipEntropyData(ByteReader& in) {
    for (;;) {
        if (!in.toNextFF()) return -1;
        int b = in.next();
        while (b == 0xFF) b = in.next();  // fill bytes before a marker
        if (b < 0) return -1;
        if (b != 0x00 && !isRestart(b)) return b;
    }
}

// The marker at the reader: skips anything up to an 0xFF, then fill bytes.
int nextMarker(ByteReader& in) {
    if (!in.toNextFF()) return -1;
    int b = in.next();
    while (b == 0xFF) b = in.next();
    return b;
}

}  // namespace

std::uint64_t JpegLayout::workingBytes() const {
    if (!hasFrame || components.empty() || width <= 0 || height <= 0) return 0;
    int hmax = 1, vmax = 1;
    for (const Component& c : components) {
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
    }
    const std::uint64_t mcusAcross = (std::uint64_t(width) + 8 * hmax - 1) / (8 * hmax);
    const std::uint64_t mcusDown = (std::uint64_t(height) + 8 * vmax - 1) / (8 * vmax);
    std::uint64_t bytes = 0;
    if (progressive || scans > 1) {
        // 64 coefficients of 2 bytes in every block of every component.
        for (const Component& c : components) bytes += mcusAcross * c.h * mcusDown * c.v * 128;
    } else {
        // A row of MCUs as samples, with context rows above and below, and
        // the decoder's row of output.
        const std::uint64_t across = mcusAcross * hmax * 8;
        bytes = across * vmax * 8 * components.size() * 4 + across * 4;
    }
    return bytes;
}

JpegLayout readJpegLayout(ByteReader& in, int maxScans) {
    JpegLayout layout;
    int marker = in.next() == 0xFF && in.next() == 0xD8 ? nextMarker(in) : -1;
    while (marker >= 0) {
        if (marker == 0xD9) return layout;
        if (marker == 0xD8 || marker == 0x01 || isRestart(marker)) {  // no segment follows
            marker = nextMarker(in);
            continue;
        }
        const int length = twoBytes(in);
        if (length < 2) break;
        if (isFrameHeader(marker)) {
            if (!readFrame(in, marker, length, layout)) break;
        } else if (!in.skip(length - 2)) {
            break;
        }
        if (marker != 0xDA) {
            marker = nextMarker(in);
            continue;
        }
        if (++layout.scans > maxScans) return layout;
        marker = skipEntropyData(in);
    }
    layout.stopped = in.failed();
    return layout;
}

}  // namespace plix::imaging
