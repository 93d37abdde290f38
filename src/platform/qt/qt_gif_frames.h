#pragma once
// The frames of a GIF decoded one after the other, each composed over the
// ones before it as the format says, so that every frame handed out is the
// whole logical screen as it stands once that frame is drawn.
//
// Qt's GIF reader spends most of its time on bookkeeping per pixel; this one
// decodes a frame's codes into palette indices first (each code's string is
// copied from where it was written before) and then colours whole rows, so a
// frame costs a fraction of the time. The first frame on show comes from the
// still-picture decoder; this one starts over from the file's first frame and
// lays the screen out as Qt's reader does, so the frames after it continue
// that picture without a jump.
#include <QImage>
#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qt_pixel_pool.h"

namespace plix::qt {

// Palette indices from a GIF frame's LZW codes (the frame's data sub-blocks
// joined): at most `capacity` of them, fewer when the codes end early, stop
// at an end code or at a code that names nothing yet. Returns how many.
std::size_t decodeGifCodes(const std::uint8_t* data, std::size_t size, int minCodeSize, std::uint8_t* out,
                           std::size_t capacity);

class GifFrameDecoder {
public:
    // Reads the header from the device's start; the device stays the caller's.
    // Frames come from `pool` when one is given, so that the memory of a
    // frame gone is there for the next.
    explicit GifFrameDecoder(QIODevice& device, std::shared_ptr<PixelPool> pool = nullptr);

    // The next frame drawn over the screen as the frames before it left it:
    // Format_RGB32 while every pixel is opaque, Format_ARGB32_Premultiplied
    // otherwise. A null image at the file's end, for a frame the file cuts
    // short, or one too large to be anything but damaged.
    QImage next();
    // Back to before the first frame.
    bool restart();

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
    QImage readImage(const Control& control);
    bool decodeIndices(Drawn& frame, int minCodeSize);
    QImage screenBefore(const Control& control, const Drawn& frame);
    void save(const QImage& frame, const Placed& place);
    Placed clipped(int left, int top, int width, int height) const;
    std::uint32_t backgroundColour(std::uint32_t none) const;
    void dispose(QImage& image);
    void fill(QImage& image, const Placed& r, std::uint32_t colour);
    void draw(QImage& image, const Drawn& frame, const std::uint32_t* colours) const;

    QIODevice& device_;
    std::shared_ptr<PixelPool> pool_;
    bool valid_ = false;
    int width_ = 0, height_ = 0;
    qint64 firstBlock_ = 0;                 // where the blocks after the header begin
    std::vector<std::uint32_t> global_;     // premultiplied, opaque colours
    int background_ = -1;                   // index into global_, -1: no global palette
    QImage canvas_;                         // the frame handed out last; null before the first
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

}  // namespace plix::qt
