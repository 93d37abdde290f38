#include "qt_jpeg_layout.h"

#include <algorithm>
#include <cstring>

namespace plix::qt {

namespace {

// Buffered reading, byte by byte, over ReadSome.
class Bytes {
public:
    explicit Bytes(const ReadSome& read) : read_(read) {}

    // The next byte, or -1 at the end of the data.
    int next() {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_++];
    }
    bool skip(long long n) {
        while (n > 0) {
            if (at_ == end_ && !refill()) return false;
            const long long step = std::min<long long>(n, end_ - at_);
            at_ += std::size_t(step);
            n -= step;
        }
        return true;
    }
    // Steps to just after the next 0xFF; false at the end of the data.
    bool toNextFF() {
        for (;;) {
            if (at_ == end_ && !refill()) return false;
            const void* ff = std::memchr(buffer_ + at_, 0xFF, end_ - at_);
            if (ff) {
                at_ = std::size_t(static_cast<const unsigned char*>(ff) - buffer_) + 1;
                return true;
            }
            at_ = end_;
        }
    }
    bool failed() const { return failed_; }

private:
    bool refill() {
        const long long got = read_(buffer_, sizeof buffer_);
        if (got < 0) failed_ = true;
        if (got <= 0) return false;
        at_ = 0;
        end_ = std::size_t(got);
        return true;
    }

    const ReadSome& read_;
    unsigned char buffer_[64 * 1024];
    std::size_t at_ = 0, end_ = 0;
    bool failed_ = false;
};

int twoBytes(Bytes& in) {
    const int hi = in.next();
    const int lo = in.next();
    return hi < 0 || lo < 0 ? -1 : hi << 8 | lo;
}

bool isFrameHeader(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool isProgressive(int m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }
bool isRestart(int m) { return m >= 0xD0 && m <= 0xD7; }

// Reads a frame header's content (after its length); false when it is cut short.
bool readFrame(Bytes& in, int marker, int length, JpegLayout& layout) {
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
int skipEntropyData(Bytes& in) {
    for (;;) {
        if (!in.toNextFF()) return -1;
        int b = in.next();
        while (b == 0xFF) b = in.next();  // fill bytes before a marker
        if (b < 0) return -1;
        if (b != 0x00 && !isRestart(b)) return b;
    }
}

// The marker at the reader: skips anything up to an 0xFF, then fill bytes.
int nextMarker(Bytes& in) {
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

JpegLayout readJpegLayout(const ReadSome& read, int maxScans) {
    JpegLayout layout;
    Bytes in(read);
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

}  // namespace plix::qt
