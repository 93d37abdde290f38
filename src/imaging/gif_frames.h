#pragma once
// The frames of a GIF decoded one after the other, each composed over the
// ones before it as the format says, so that every frame handed out is the
// whole logical screen as it stands once that frame is drawn. The first
// frame is the still picture of a GIF; the animation continues from it.
//
// A frame's codes are decoded into palette indices first (each code's string
// is copied from where it was written before) and whole rows are coloured
// after, so a frame costs a fraction of what bookkeeping per pixel costs. The
// screen is laid out as Qt's GIF reader lays it out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "pixels.h"

namespace plix::imaging {

// Palette indices from a GIF frame's LZW codes (the frame's data sub-blocks
// joined): at most `capacity` of them, fewer when the codes end early, stop
// at an end code or at a code that names nothing yet. Returns how many.
std::size_t decodeGifCodes(const std::uint8_t* data, std::size_t size, int minCodeSize, std::uint8_t* out,
                           std::size_t capacity);

class GifFrameDecoder {
public:
    // Why next() handed out no frame.
    enum class Failure {
        None,
        End,          // the trailer, or the data ended between frames
        Damaged,      // a header or frame that cannot be read, or cut short after the first
        TooLarge,     // a screen larger than the decoder may make
        OutOfMemory,
    };

    // Reads the header from the source's start; the source stays the
    // caller's and outlives the decoder. Frames come from `pool` when one is
    // given, so that the memory of a frame gone is there for the next.
    explicit GifFrameDecoder(const ByteSource& source, std::shared_ptr<PixelPool> pool = nullptr);

    // The next frame drawn over the screen as the frames before it left it;
    // null at the file's end, for a frame the file cuts short (but the first:
    // the file ending inside its data leaves what its codes do not reach as
    // the screen was), or for one too large to be anything but damaged.
    Pixels next();
    // Back to before the first frame.
    bool restart();
    Failure failure() const { return failure_; }
    // The logical screen; a screen of no size takes the first frame's.
    int width() const { return width_; }
    int height() const { return height_; }

    // The frames from now on come from `pool`.
    void setPool(std::shared_ptr<PixelPool> pool) { pool_ = std::move(pool); }
    // Reads fail once `stop` says so, from now on.
    void setStop(const DecodeStop& stop) { in_.setStop(stop); }
    // A screen of more than `bytes` (four a pixel) is refused as too large.
    void setLargestScreen(std::uint64_t bytes) { largestScreen_ = bytes; }
    // Releases the memory kept from one frame to the next.
    void trim();

private:
    struct Control {
        int disposal = 0;
        int transparent = -1;
    };
    struct Placed {
        int left = 0, top = 0, width = 0, height = 0;  // clipped to the screen
    };
    struct Drawn {  // a frame's decoded indices and where they go
        const std::uint8_t* indices;
        std::size_t count;
        int left, top, width, height;
        bool interlaced;
        int transparent;
    };
    bool readHeader();
    bool readPalette(int packed, std::vector<std::uint32_t>& palette);
    Pixels fail(Failure why);
    bool readData();
    Pixels readImage(const Control& control);
    bool sizeScreen(int frameRight, int frameBottom);
    bool decodeIndices(Drawn& frame, int minCodeSize);
    Pixels screenBefore(const Control& control, const Drawn& frame);
    void save(const Pixels& frame, const Placed& place);
    Placed clipped(int left, int top, int width, int height) const;
    std::uint32_t backgroundColour(std::uint32_t none) const;
    void dispose(Pixels& frame);
    void fill(Pixels& frame, const Placed& r, std::uint32_t colour);
    void draw(Pixels& frame, const Drawn& drawn, const std::uint32_t* colours) const;

    ByteReader in_;
    std::shared_ptr<PixelPool> pool_;
    bool valid_ = false;
    Failure failure_ = Failure::None;
    std::uint64_t largestScreen_ = ~std::uint64_t(0);
    int width_ = 0, height_ = 0;
    std::int64_t firstBlock_ = 0;           // where the blocks after the header begin
    std::vector<std::uint32_t> global_;     // premultiplied, opaque colours
    int background_ = -1;                   // index into global_, -1: no global palette
    Pixels canvas_;                         // the frame handed out last; null before the first
    bool opaque_ = true;                    // no transparent pixel on the canvas
    int frames_ = 0;                        // read since the start
    // How the frame handed out last leaves the screen for the next one.
    int lastDisposal_ = 0;
    int lastTransparent_ = -1;
    Placed lastPlace_;
    std::vector<std::uint32_t> saved_;      // its place as it was before it, to restore
    bool savedOpaque_ = true;
    // Reused from frame to frame.
    std::vector<std::uint32_t> local_;
    std::vector<std::uint8_t> data_, indices_;
};

}  // namespace plix::imaging
