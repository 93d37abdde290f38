#pragma once
// One JPEG XL decode by libjxl over a byte source: the bytes fed in pieces as
// the decoder asks for them, the pixels of each frame written by the
// decoder's threads straight to their upright places in 32-bit premultiplied
// memory, in sRGB (asked of the decoder where it has the choice, else through
// the colour profile of its pixels), and a stop that ends the decode between
// two of the decoder's steps.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <jxl/decode.h>

#include "byte_source.h"
#include "colour.h"
#include "decode_stop.h"
#include "orientation.h"
#include "pixels.h"

namespace plix::imaging {

class JxlSession {
public:
    // `events`: the decoder's events wanted (JXL_DEC_BASIC_INFO and
    // JXL_DEC_FRAME always come; JXL_DEC_FULL_IMAGE to decode pixels).
    // `threads`: the decoder's worker threads besides the caller's.
    // The source and the profiles outlive the session.
    JxlSession(const ByteSource& bytes, const IColourProfiles* profiles, int events, int threads);
    ~JxlSession();
    JxlSession(const JxlSession&) = delete;
    JxlSession& operator=(const JxlSession&) = delete;

    // The decoder could not be made.
    bool null() const { return !dec_; }
    // The decode gives up once `stop` says so, from now on; it outlives it.
    void setStop(const DecodeStop& stop) { stop_ = &stop; }

    // The decoder's next event of those that concern the caller:
    // JXL_DEC_BASIC_INFO, JXL_DEC_FRAME (its header in frame()),
    // JXL_DEC_FULL_IMAGE (the frame is written into the target),
    // JXL_DEC_SUCCESS (no frame after), or JXL_DEC_ERROR (damaged, cut short,
    // stopped, or asked for pixels without a target).
    JxlDecoderStatus next();
    // Back to before the basic info, the bytes read again from their start.
    void rewind();
    // The next `count` frames shown go by without being written anywhere.
    void skipFrames(int count) {
        if (dec_ && count > 0) JxlDecoderSkipFrames(dec_, std::size_t(count));
    }

    const JxlBasicInfo& info() const { return info_; }
    const JxlFrameHeader& frame() const { return frame_; }
    // The stored picture's orientation (the decoder keeps it as stored).
    Orientation turn() const { return Orientation(int(info_.orientation), int(info_.xsize), int(info_.ysize)); }
    // The frames decoded from now on go to `pixels`, upright, of the upright size.
    void setTarget(Pixels* pixels) { target_ = pixels; }
    // Why next() gave JXL_DEC_ERROR.
    bool cut() const { return cut_; }
    bool stopped() const { return stop_->stops(); }
    // The frame decoded last held a pixel not wholly opaque.
    bool transparent() const { return transparent_.load(std::memory_order_relaxed); }

private:
    void open();
    bool feed();
    void takeColour();
    bool setOutput();
    static void written(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels);
    void write(int x, int y, int count, const unsigned char* rgba);
    static JxlParallelRetCode run(void* opaque, void* jxl, JxlParallelRunInit init, JxlParallelRunFunction func,
                                  std::uint32_t start, std::uint32_t end);

    const ByteSource& bytes_;
    const IColourProfiles* profiles_;
    const int events_;
    const DecodeStop* stop_ = &DecodeStop::never();
    JxlDecoder* dec_ = nullptr;
    void* threads_ = nullptr;
    std::vector<unsigned char> input_;
    std::size_t inputSize_ = 0;  // how many of input_ the decoder was given
    std::int64_t at_ = 0;        // where the next piece begins
    bool cut_ = false;
    JxlBasicInfo info_{};
    JxlFrameHeader frame_{};
    bool colourKnown_ = false;
    std::shared_ptr<const IColourTransform> colour_;
    std::mutex colourLock_;  // one conversion at a time
    Pixels* target_ = nullptr;
    Orientation::Target upright_;
    std::atomic<bool> transparent_{false};
};

// A JPEG XL frame's duration in milliseconds, of an animation counting
// `tpsNumerator` / `tpsDenominator` ticks a second.
int jxlDelayMs(std::uint32_t ticks, std::uint32_t tpsNumerator, std::uint32_t tpsDenominator);

}  // namespace plix::imaging
