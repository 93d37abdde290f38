#pragma once
// One reader per format: what the decoder calls to make a picture of a file's
// bytes, once the rules every file of the format must pass have been checked.
// The toolkit's image readers are readers; so is this library's GIF reader.
#include <functional>
#include <memory>
#include <optional>

#include "byte_source.h"
#include "decode_limits.h"
#include "decode_stop.h"
#include "pixel_pool.h"
#include "platform/picture.h"

namespace plix::imaging {

// The frames of an animated picture after its first, read in turn by whoever
// calls: one caller at a time, never the window's thread (a read may take
// as long as decoding a picture does).
class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    virtual int frameCount() const = 0;  // at least 2
    virtual int plays() const = 0;       // 0: for ever
    virtual int firstDelayMs() const = 0;
    // The frame at index (1 .. frameCount() - 1), read on from where the
    // source stands, or from the start when index lies behind. nullopt for
    // a frame that is damaged, cut short or cannot be read, or whose read
    // `stop` ended.
    virtual std::optional<Frame> read(int index, const DecodeStop& stop) = 0;
};

// Takes a partial picture, on the thread that decodes.
using PartSink = std::function<void(PicturePtr)>;

// Why a decode of the part shown first alone, asked for only where it is
// quicker than the whole, was not made.
inline constexpr const char* kNoQuickerPart = "no part quicker than the whole";

struct ReadSettings {
    const DecodeLimits& limits;
    PixelPool& pixels;          // where the picture's pixels go
    double pixelRatio = 1.0;    // given to the picture
    bool frames = false;        // also the frames after the first, for a picture that has them
    // The part the window shows first, for a reader that can decode it on
    // its own: handed to `part` before the whole (or, first->only, alone as
    // the result). Other readers decode the whole picture.
    std::optional<FirstPart> first;
    PartSink part;
    // Memory the decode holds already besides what the reader takes (a
    // copy of the file's bytes), counted in its limit.
    std::size_t workingBytes = 0;
};

struct Decoded {
    DecodeResult result;
    std::shared_ptr<IFrameSource> frames;  // when asked for, and the picture may play
};

class IPictureReader {
public:
    virtual ~IPictureReader() = default;
    // Reads the picture from the start of `bytes`, which the reader may keep
    // for its frames. Gives up once `stop` says so. Safe to call from several
    // threads at once.
    virtual Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                         const ReadSettings& settings) = 0;
};

}  // namespace plix::imaging
