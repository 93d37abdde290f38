#include "gif_frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gif_layout.h"

namespace plix::imaging {

namespace {

constexpr int kMostCodes = 4096;  // codes are at most 12 bits wide
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

int le16(const std::uint8_t* b) { return b[0] | b[1] << 8; }

// The row of the screen the r-th row of an interlaced frame of h rows goes to:
// every eighth row from 0, every eighth from 4, every fourth from 2, every second from 1.
int interlacedRow(int r, int h) {
    const int first = (h + 7) / 8, second = (h + 3) / 8, third = (h + 1) / 4;
    if (r < first) return 8 * r;
    r -= first;
    if (r < second) return 4 + 8 * r;
    r -= second;
    if (r < third) return 2 + 4 * r;
    return 1 + 2 * (r - third);
}

}  // namespace

// Each code's string is somewhere in what was written before: a new code is
// the string of the code before it and one byte more, which is exactly where
// that string was written followed by the first byte of the next one. So a
// code is kept as a place and a length in `out`, and decoding it is a copy.
std::size_t decodeGifCodes(const std::uint8_t* data, std::size_t size, int minCodeSize, std::uint8_t* out,
                           std::size_t capacity) {
    if (minCodeSize < 1 || minCodeSize > 8 || capacity == 0) return 0;
    std::array<std::uint32_t, kMostCodes> start{};
    std::array<std::uint16_t, kMostCodes> length{};
    const int clear = 1 << minCodeSize, end = clear + 1;
    int width = minCodeSize + 1, next = clear + 2;
    bool havePrevious = false;
    std::uint32_t previousStart = 0, previousLength = 0;
    std::uint64_t bits = 0;
    int held = 0;
    std::size_t at = 0, written = 0;
    while (written < capacity) {
        while (held < width) {
            if (at == size) return written;
            bits |= std::uint64_t(data[at++]) << held;
            held += 8;
        }
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        held -= width;
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            havePrevious = false;
            continue;
        }
        if (code == end) break;
        const std::uint32_t here = std::uint32_t(written);
        std::uint32_t whole = 1, n = 1;  // the code's string, and what of it fits
        if (code < clear) {
            out[written] = std::uint8_t(code);
        } else if (code < next) {
            whole = length[std::size_t(code)];
            n = std::min<std::uint32_t>(whole, std::uint32_t(capacity - written));
            std::memcpy(out + written, out + start[std::size_t(code)], n);
        } else if (code == next && havePrevious) {
            // The string of the code before and its own first byte: the copy
            // reads that byte just after writing it, so byte by byte.
            whole = previousLength + 1;
            n = std::min<std::uint32_t>(whole, std::uint32_t(capacity - written));
            for (std::uint32_t i = 0; i < n; ++i) out[written + i] = out[previousStart + i];
        } else {
            break;  // names no string yet
        }
        if (havePrevious && next < kMostCodes) {
            start[std::size_t(next)] = previousStart;
            length[std::size_t(next)] = std::uint16_t(previousLength + 1);
            ++next;
            if (next == 1 << width && width < 12) ++width;
        }
        havePrevious = true;
        previousStart = here;
        previousLength = whole;
        written += n;
    }
    return written;
}

GifFrameDecoder::GifFrameDecoder(const ByteSource& source, std::shared_ptr<PixelPool> pool)
    : in_(source), pool_(pool ? std::move(pool) : std::make_shared<PixelPool>(0, ~std::size_t(0))) {
    valid_ = readHeader();
    if (!valid_) failure_ = Failure::Damaged;
}

bool GifFrameDecoder::readHeader() {
    std::uint8_t head[13];
    if (!in_.seek(0) || !in_.read(head, 13) || std::memcmp(head, "GIF8", 4) != 0) return false;
    width_ = le16(head + 6);
    height_ = le16(head + 8);
    if (head[10] & 0x80) {
        if (!readPalette(head[10], global_)) return false;
        background_ = head[11];
    }
    firstBlock_ = in_.pos();
    return true;
}

bool GifFrameDecoder::readPalette(int packed, std::vector<std::uint32_t>& palette) {
    const int entries = gifPaletteEntries(packed);
    std::uint8_t rgb[3 * 256];
    if (!in_.read(rgb, std::size_t(3 * entries))) return false;
    palette.resize(std::size_t(entries));
    for (int i = 0; i < entries; ++i)
        palette[std::size_t(i)] = kOpaqueBlack | std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 |
                                  rgb[3 * i + 2];
    return true;
}

bool GifFrameDecoder::restart() {
    in_.clearFailure();
    if (!valid_ || !in_.seek(firstBlock_)) return false;
    canvas_ = {};
    opaque_ = true;
    frames_ = 0;
    lastDisposal_ = 0;
    failure_ = Failure::None;
    return true;
}

void GifFrameDecoder::trim() {
    for (auto* v : {&data_, &indices_}) std::vector<std::uint8_t>().swap(*v);
    std::vector<std::uint32_t>().swap(local_);
    if (lastDisposal_ != 3) std::vector<std::uint32_t>().swap(saved_);
}

Pixels GifFrameDecoder::fail(Failure why) {
    failure_ = why;
    return {};
}

Pixels GifFrameDecoder::next() {
    if (!valid_) return fail(Failure::Damaged);
    Control control;
    for (int c = in_.next(); c >= 0; c = in_.next()) {
        switch (c) {
        case 0x2C: return readImage(control);
        case 0x21: {
            const int label = in_.next();
            if (label < 0) return fail(Failure::End);
            const bool isControl = label == 0xF9;
            if (!readGifSubBlocks(in_, isControl ? &data_ : nullptr)) return fail(Failure::End);
            if (isControl && data_.size() >= 4) {
                control.disposal = data_[0] >> 2 & 7;
                control.transparent = data_[0] & 1 ? data_[3] : -1;
            }
            break;
        }
        case 0x3B: return fail(Failure::End);  // the trailer
        default: return fail(Failure::Damaged);  // not a block a GIF holds
        }
    }
    return fail(in_.failed() ? Failure::Damaged : Failure::End);
}

// The frame's data sub-blocks into data_. The file ending inside them leaves
// a first frame with the codes it holds (a still picture cut short shows what
// arrived); any other frame is damaged.
bool GifFrameDecoder::readData() {
    if (readGifSubBlocks(in_, &data_)) return true;
    return frames_ == 0 && !data_.empty() && !in_.failed();
}

// A screen of no size takes the first frame's, as Qt's reader does.
bool GifFrameDecoder::sizeScreen(int frameRight, int frameBottom) {
    if (frames_ == 0) {
        if (width_ == 0) width_ = frameRight;
        if (height_ == 0) height_ = frameBottom;
    }
    if (width_ <= 0 || height_ <= 0 || std::int64_t(width_) * height_ >= std::int64_t(16384) * 16384) {
        failure_ = Failure::Damaged;
        return false;
    }
    if (std::uint64_t(width_) * std::uint64_t(height_) * 4 > largestScreen_) {
        failure_ = Failure::TooLarge;
        return false;
    }
    return true;
}

Pixels GifFrameDecoder::readImage(const Control& control) {
    std::uint8_t d[9];
    if (!in_.read(d, 9)) return fail(Failure::Damaged);
    const int left = le16(d), top = le16(d + 2), frameWidth = le16(d + 4), frameHeight = le16(d + 6);
    const bool interlaced = d[8] & 0x40;
    if (!sizeScreen(left + frameWidth, top + frameHeight)) return {};
    if ((d[8] & 0x80) && !readPalette(d[8], local_)) return fail(Failure::Damaged);
    const std::vector<std::uint32_t>& palette = d[8] & 0x80 ? local_ : global_;
    const int minCodeSize = in_.next();
    if (minCodeSize < 0 || !readData()) return fail(Failure::Damaged);

    Drawn drawn{nullptr, 0, left, top, frameWidth, frameHeight, interlaced, control.transparent};
    if (!decodeIndices(drawn, minCodeSize)) return fail(Failure::Damaged);
    Pixels frame = screenBefore(control, drawn);
    if (frame.null()) return fail(Failure::OutOfMemory);
    const Placed place = clipped(left, top, frameWidth, frameHeight);
    if (control.disposal == 3) save(frame, place);

    std::array<std::uint32_t, 256> colours;
    colours.fill(kOpaqueBlack);
    std::copy_n(palette.begin(), std::min<std::size_t>(palette.size(), 256), colours.begin());
    draw(frame, drawn, colours.data());

    if (frames_ == 0 && !opaque_) {  // a transparent colour the frame does not show leaves it opaque
        const std::uint32_t* p = frame.row(0);
        opaque_ = std::all_of(p, p + std::size_t(width_) * std::size_t(height_), [](std::uint32_t v) { return v >> 24 == 0xFF; });
    }
    ++frames_;
    lastDisposal_ = control.disposal;
    lastTransparent_ = control.transparent;
    lastPlace_ = place;
    frame.opaque = opaque_;
    canvas_ = frame;
    failure_ = Failure::None;
    return frame;
}

// The frame's indices into f. Only the rows that reach the screen are
// decoded; a frame far larger than its screen is damaged.
bool GifFrameDecoder::decodeIndices(Drawn& f, int minCodeSize) {
    const std::size_t rows = f.left >= width_ || f.top >= height_ ? 0
                             : f.interlaced                       ? std::size_t(f.height)
                                                                  : std::size_t(std::min(f.height, height_ - f.top));
    const std::size_t capacity = std::size_t(f.width) * rows;
    if (capacity > std::max<std::size_t>(4 * std::size_t(width_) * std::size_t(height_), std::size_t(1) << 20))
        return false;
    indices_.resize(capacity);
    f.indices = indices_.data();
    f.count = decodeGifCodes(data_.data(), data_.size(), minCodeSize, indices_.data(), capacity);
    return true;
}

// The screen as the frames before leave it for this one, in memory of its
// own that no frame handed out shares; every pixel of it is written here or
// by the frame itself.
Pixels GifFrameDecoder::screenBefore(const Control& control, const Drawn& f) {
    Pixels frame{pool_->take(std::size_t(width_) * std::size_t(height_) * 4, false), width_, height_, true};
    if (frame.null()) return {};
    const bool partial = f.left > 0 || f.top > 0 || f.width < width_ || f.height < height_;
    if (frames_ == 0) {
        // A first frame that leaves part of the screen leaves it transparent,
        // or in the background colour when it has no transparent colour.
        const std::uint32_t under =
            control.transparent >= 0 ? 0 : partial ? backgroundColour(kOpaqueBlack) : kOpaqueBlack;
        std::fill_n(frame.row(0), std::size_t(width_) * std::size_t(height_), under);
        opaque_ = under >> 24 == 0xFF;
    } else if (!partial && f.count == std::size_t(f.width) * std::size_t(f.height) && control.transparent < 0 &&
               control.disposal != 3) {
        opaque_ = true;  // the frame covers it all
    } else {
        std::memcpy(frame.row(0), canvas_.row(0), frame.bytes());
        dispose(frame);
    }
    return frame;
}

// What lies under a frame that is to be undone after it.
void GifFrameDecoder::save(const Pixels& frame, const Placed& place) {
    if (place.width <= 0) return;
    saved_.resize(std::size_t(place.width) * std::size_t(place.height));
    for (int y = 0; y < place.height; ++y)
        std::memcpy(saved_.data() + std::size_t(y) * std::size_t(place.width), frame.row(place.top + y) + place.left,
                    std::size_t(place.width) * 4);
    savedOpaque_ = opaque_;
}

GifFrameDecoder::Placed GifFrameDecoder::clipped(int left, int top, int width, int height) const {
    const int l = std::min(left, width_), t = std::min(top, height_);
    return {l, t, std::min(left + width, width_) - l, std::min(top + height, height_) - t};
}

std::uint32_t GifFrameDecoder::backgroundColour(std::uint32_t none) const {
    if (background_ < 0) return none;
    return std::size_t(background_) < global_.size() ? global_[std::size_t(background_)] : kOpaqueBlack;
}

void GifFrameDecoder::fill(Pixels& frame, const Placed& r, std::uint32_t colour) {
    for (int y = 0; y < r.height; ++y) std::fill_n(frame.row(r.top + y) + r.left, r.width, colour);
    if (colour >> 24 != 0xFF && r.width > 0 && r.height > 0) opaque_ = false;
}

// How the frame before leaves its place: as it is, cleared to the background
// colour (transparent when that frame has a transparent colour or there is
// no global palette), or as it was before that frame.
void GifFrameDecoder::dispose(Pixels& frame) {
    const Placed& r = lastPlace_;
    if (lastDisposal_ == 2) {
        fill(frame, r, lastTransparent_ >= 0 ? 0 : backgroundColour(0));
    } else if (lastDisposal_ == 3 && r.width > 0 && saved_.size() == std::size_t(r.width) * std::size_t(r.height)) {
        for (int y = 0; y < r.height; ++y)
            std::memcpy(frame.row(r.top + y) + r.left, saved_.data() + std::size_t(y) * std::size_t(r.width),
                        std::size_t(r.width) * 4);
        opaque_ = opaque_ && savedOpaque_;
    }
}

void GifFrameDecoder::draw(Pixels& frame, const Drawn& f, const std::uint32_t* colours) const {
    if (f.width <= 0) return;
    const std::size_t rows = (f.count + std::size_t(f.width) - 1) / std::size_t(f.width);
    const int visible = f.left < width_ ? std::min(f.width, width_ - f.left) : 0;
    if (visible <= 0) return;
    for (std::size_t r = 0; r < rows; ++r) {
        const int y = f.top + (f.interlaced ? interlacedRow(int(r), f.height) : int(r));
        if (y >= height_) {
            if (f.interlaced) continue;
            break;
        }
        const std::uint8_t* from = f.indices + r * std::size_t(f.width);
        const int n = int(std::min<std::size_t>(std::size_t(visible), f.count - r * std::size_t(f.width)));
        std::uint32_t* line = frame.row(y) + f.left;
        if (f.transparent < 0) {
            for (int i = 0; i < n; ++i) line[i] = colours[from[i]];
        } else {
            for (int i = 0; i < n; ++i)
                if (from[i] != f.transparent) line[i] = colours[from[i]];
        }
    }
}

}  // namespace plix::imaging
