/*
 * Drives one libjxl decoder over a byte source and writes its pixels, upright and premultiplied,
 * into the target the caller set. The caller pulls events with next(), which meanwhile feeds
 * input, settles the colour and registers the pixel callback by itself. The decoder's threads then
 * enter through run() and written() while next() is still inside the library, sharing the target,
 * the colour conversion and the transparency flag. The target has to be set before the frame's
 * pixels are asked for.
 */
#include "jxl_session.h"

#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace plix::imaging {

namespace {

// The bytes handed to the decoder at a time: four of the buffered source's blocks.
constexpr std::int64_t kPiece = 4 * BufferedBytes::kBlockBytes;

JxlColorEncoding srgb(bool grey) {
    JxlColorEncoding c{};
    c.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    c.white_point = JXL_WHITE_POINT_D65;
    c.primaries = JXL_PRIMARIES_SRGB;
    c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    c.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    return c;
}

// The primaries are compared for RGB only, as grey has none; the rendering intent is left out of
// the comparison.
bool isSrgb(const JxlColorEncoding& c) {
    if (c.white_point != JXL_WHITE_POINT_D65 || c.transfer_function != JXL_TRANSFER_FUNCTION_SRGB) return false;
    return c.color_space == JXL_COLOR_SPACE_GRAY || (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB);
}

// c * a / 255, rounded.
inline std::uint32_t times(std::uint32_t c, std::uint32_t a) {
    // Divides by 255 without a division: 200 * 128 + 128 is 25728, plus its own upper part 100 is
    // 25828, and the shift gives 100 (exactly 100.39). 255 times 255 stays 255.
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Packs 0xAARRGGBB. Opaque pixels skip the multiplications; red 255 at alpha 128 becomes
// 0x80800000, and alpha 0 gives 0 whatever the colour.
inline std::uint32_t premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (a == 255) return 0xFF000000u | r << 16 | g << 8 | b;
    return a << 24 | times(r, a) << 16 | times(g, a) << 8 | times(b, a);
}

}  // namespace

// The basic info and frame headers are subscribed to in every case, the colour only along with
// pixels, so a walk of the headers never sets up a conversion. With `threads` 0 no runner is made
// and run() works on the calling thread.
JxlSession::JxlSession(const ByteSource& bytes, const IColourProfiles* profiles, int events, int threads)
    : bytes_(bytes), profiles_(profiles),
      events_(events | JXL_DEC_BASIC_INFO | JXL_DEC_FRAME | ((events & JXL_DEC_FULL_IMAGE) ? JXL_DEC_COLOR_ENCODING : 0)) {
    if (threads > 0) threads_ = JxlThreadParallelRunnerCreate(nullptr, std::size_t(threads));
    open();
}

// Used by the constructor and rewind(). If a setting is refused the decoder is dropped, and with
// dec_ null next() answers JXL_DEC_ERROR. Alpha is asked for unmultiplied because a colour
// conversion has to see the plain colours; write() multiplies it in afterwards.
void JxlSession::open() {
    dec_ = JxlDecoderCreate(nullptr);
    if (!dec_) return;
    // The rows are written to their upright places here, so the decoder keeps them as stored.
    if (JxlDecoderSubscribeEvents(dec_, events_) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(dec_, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec_, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec_, &JxlSession::run, this) != JXL_DEC_SUCCESS) {
        JxlDecoderDestroy(dec_);
        dec_ = nullptr;
    }
}

JxlSession::~JxlSession() {
    // The decoder goes before the threads its runner uses.
    if (dec_) JxlDecoderDestroy(dec_);
    if (threads_) JxlThreadParallelRunnerDestroy(threads_);
}

// Returns only at the basic info, a frame header, a finished image, the end of the file or an
// error; the decoder's requests in between are met here. The stop is looked at before each call
// into the library, and a stop also comes out as JXL_DEC_ERROR.
JxlDecoderStatus JxlSession::next() {
    if (!dec_) return JXL_DEC_ERROR;
    for (;;) {
        if (stop_->stops()) return JXL_DEC_ERROR;
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec_);
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (!feed()) return JXL_DEC_ERROR;
            break;
        case JXL_DEC_BASIC_INFO:
            // Copied before returning, so the caller, takeColour() and turn() can rely on info_
            // from this event on.
            if (JxlDecoderGetBasicInfo(dec_, &info_) != JXL_DEC_SUCCESS) return JXL_DEC_ERROR;
            return status;
        case JXL_DEC_COLOR_ENCODING: takeColour(); break;
        case JXL_DEC_FRAME:
            if (JxlDecoderGetFrameHeader(dec_, &frame_) != JXL_DEC_SUCCESS) return JXL_DEC_ERROR;
            return status;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (!setOutput()) return JXL_DEC_ERROR;
            break;
        case JXL_DEC_FULL_IMAGE:
        case JXL_DEC_SUCCESS: return status;
        default: return JXL_DEC_ERROR;
        }
    }
}

// A decoder of its own again: one that has gone through the file does not
// start over as a new one does.
void JxlSession::rewind() {
    if (dec_) JxlDecoderDestroy(dec_);
    // The new decoder holds no input, so feed() must not try to take any back from it. The threads
    // and the colour conversion are kept.
    inputSize_ = 0;
    at_ = 0;
    cut_ = false;
    open();
}

// The bytes the decoder left unread go first, then the next piece of the source.
bool JxlSession::feed() {
    // The decoder points into input_ until it is released, so this comes before any move or
    // resize. With 200 of 1000 bytes unread, bytes 800 to 999 move to the front and the new piece
    // follows them.
    const std::size_t left = inputSize_ > 0 ? JxlDecoderReleaseInput(dec_) : 0;
    if (left > 0 && left < inputSize_) std::memmove(input_.data(), input_.data() + (inputSize_ - left), left);
    inputSize_ = 0;
    const std::int64_t size = bytes_.size();
    if (at_ >= size) {
        // The decoder wants more than the file has, which the reader reports as cut short; a
        // failed read further down leaves this flag alone.
        cut_ = true;
        return false;
    }
    const std::int64_t piece = std::min(kPiece, size - at_);
    if (input_.size() < left + std::size_t(piece)) input_.resize(left + std::size_t(piece));
    std::int64_t got = 0;
    // A source may return less than asked for, so reading goes on until the piece is full. What
    // came before a failed read is still handed over.
    while (got < piece) {
        const std::int64_t n = bytes_.readAt(at_ + got, input_.data() + left + got, piece - got);
        if (n <= 0) break;
        got += n;
    }
    if (got <= 0) return false;
    at_ += got;
    inputSize_ = left + std::size_t(got);
    if (JxlDecoderSetInput(dec_, input_.data(), inputSize_) != JXL_DEC_SUCCESS) return false;
    // Tells the decoder that nothing follows, which it may need to know to judge how the data
    // ends.
    if (at_ >= size) JxlDecoderCloseInput(dec_);
    return true;
}

// sRGB where the decoder may choose the pixels' space (a picture it holds in
// its own, the usual lossy one), else the conversion of the pixels' profile.
void JxlSession::takeColour() {
    // Must come before the profile is asked for below, as that describes the pixels after this
    // choice. It is repeated for every new decoder, hence its place ahead of the early return.
    if (!info_.uses_original_profile) {
        const JxlColorEncoding wanted = srgb(info_.num_color_channels == 1);
        JxlDecoderSetPreferredColorProfile(dec_, &wanted);
    }
    if (colourKnown_) return;  // the same file read again
    // Set whatever the outcome: pixels already in sRGB, a missing profile or a failed query all
    // leave colour_ unset, and write() then takes the colours as they come.
    colourKnown_ = true;
    JxlColorEncoding data{};
    if (JxlDecoderGetColorAsEncodedProfile(dec_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) == JXL_DEC_SUCCESS &&
        isSrgb(data))
        return;
    std::size_t size = 0;
    if (!profiles_ || JxlDecoderGetICCProfileSize(dec_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return;
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) != JXL_DEC_SUCCESS)
        return;
    colour_ = profiles_->fromIcc(icc.data(), icc.size());
}

bool JxlSession::setOutput() {
    const Orientation turn = this->turn();
    // write() does no bounds checks of its own, so a target that does not match the upright size
    // exactly is refused.
    if (!target_ || target_->null() || target_->width != turn.uprightWidth() || target_->height != turn.uprightHeight())
        return false;
    // Filled in before the callback is registered, since the decoder's threads read it without a
    // lock. The transparency flag starts afresh with each frame.
    upright_ = {target_->row(0), {0, 0, target_->width, target_->height}, target_->rowStep()};
    transparent_.store(false, std::memory_order_relaxed);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    return JxlDecoderSetImageOutCallback(dec_, &format, &JxlSession::written, this) == JXL_DEC_SUCCESS;
}

void JxlSession::written(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    static_cast<JxlSession*>(opaque)->write(int(x), int(y), int(count), static_cast<const unsigned char*>(pixels));
}

// Called by the decoder's threads at once, each with pixels of its own.
void JxlSession::write(int x, int y, int count, const unsigned char* rgba) {
    constexpr int kChunk = 256;
    std::uint32_t scratch[kChunk];
    const Orientation turn = this->turn();
    const bool straight = turn.code() == 1;
    bool clear = false;
    for (int done = 0; done < count; done += kChunk) {
        const int n = std::min(kChunk, count - done);
        const unsigned char* p = rgba + std::size_t(done) * 4;
        std::uint32_t* out = straight ? upright_.pixels + std::ptrdiff_t(y) * upright_.stride + x + done : scratch;
        if (colour_) {
            // The conversion takes opaque pixels: the alpha goes back after it.
            for (int i = 0; i < n; ++i)
                out[i] = 0xFF000000u | std::uint32_t(p[4 * i]) << 16 | std::uint32_t(p[4 * i + 1]) << 8 | p[4 * i + 2];
            {
                // The conversion is shared by all the threads, so one uses it at a time; the lock
                // is held for a single chunk and not for the packing around it.
                const std::lock_guard<std::mutex> lock(colourLock_);
                colour_->toSrgb(out, n, 1, n);
            }
            for (int i = 0; i < n; ++i) {
                const std::uint32_t a = p[4 * i + 3], c = out[i];
                out[i] = premultiplied(a, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
                clear |= a != 255;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const std::uint32_t a = p[4 * i + 3];
                out[i] = premultiplied(a, p[4 * i], p[4 * i + 1], p[4 * i + 2]);
                clear |= a != 255;
            }
        }
        if (!straight) turn.write(scratch, x + done, y, n, 1, upright_);
    }
    // Threads only ever set the flag, so none can undo what another found; gathering it in a local
    // first keeps the shared store to one a call.
    if (clear) transparent_.store(true, std::memory_order_relaxed);
}

// The decoder's steps, each run on the threads (or on the caller's alone);
// none begins once the stop says so, which fails the decode.
JxlParallelRetCode JxlSession::run(void* opaque, void* jxl, JxlParallelRunInit init, JxlParallelRunFunction func,
                                   std::uint32_t start, std::uint32_t end) {
    auto* self = static_cast<JxlSession*>(opaque);
    // With worker threads the stop is seen only between steps; on the calling thread it is also
    // looked at before each item. A nonzero result tells the decoder that the step failed.
    if (self->stop_->stops()) return -1;
    if (self->threads_) return JxlThreadParallelRunner(self->threads_, jxl, init, func, start, end);
    // One thread is announced, so every call below has to use thread number 0.
    if (init(jxl, 1) != 0) return -1;
    for (std::uint32_t i = start; i < end; ++i) {
        if (self->stop_->stops()) return -1;
        func(jxl, i, 0);
    }
    return 0;
}

// A tick lasts denominator / numerator seconds: 3 ticks at 30/1 make 100 ms, 1 tick at 24/1 makes
// 41, rounded down. A numerator of 0 gives 0 rather than a division by zero, and results above
// INT_MAX are held there.
int jxlDelayMs(std::uint32_t ticks, std::uint32_t tpsNumerator, std::uint32_t tpsDenominator) {
    if (tpsNumerator == 0) return 0;
    const std::uint64_t ms = std::uint64_t(ticks) * 1000u * tpsDenominator / tpsNumerator;
    return ms > std::uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

}  // namespace plix::imaging
