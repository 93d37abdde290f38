#pragma once
// Where the window shows a picture it opens, worked out before the picture is
// there: at its natural size or stretched by the zoom, placed by the pan bars
// in a window of a given size. From that, the part of a picture of any size
// that the window shows first, which is what a decoder hands over first and
// all a neighbour read ahead holds.
#include <cstddef>

namespace plix {

constexpr float kTwipsPerPixel = 15.0f;
// The largest extent or offset a control can be placed at (2^24 pixels).
constexpr float kMaxExtentTwips = 16777216.0f * kTwipsPerPixel;

// A rectangle of a picture's pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    // An empty rectangle lies in every other.
    bool contains(const PixelRect& r) const {
        return r.empty() || (x <= r.x && y <= r.y && r.right() <= right() && r.bottom() <= bottom());
    }
    PixelRect intersected(const PixelRect& r) const;
    std::size_t area() const { return empty() ? 0 : std::size_t(width) * std::size_t(height); }
    bool operator==(const PixelRect&) const = default;
};

// The picture view's place in the window as the open leaves it, in twips.
struct ViewPlace {
    float width = 0, height = 0;    // the view's size
    float rangeX = 0, rangeY = 0;   // the pan ranges
    float left = 0, top = 0;        // where the pan bars put it
};

struct Viewport {
    bool zoomed = false;  // the zoom is on: the picture is stretched by `zoom`
    double zoom = 1;      // the zoom text's factor
    int panX = 0, panY = 0;                   // the pan bars' values, percentages of the ranges
    float windowWidth = 0, windowHeight = 0;  // twips
    bool operator==(const Viewport&) const = default;

    // The place of a picture whose natural size is naturalWidth x naturalHeight twips.
    ViewPlace layOutPicture(float naturalWidth, float naturalHeight) const;
    // The part of a picture of width x height pixels (pixelRatio of them to a
    // logical pixel) that lies inside the window once it is placed, with a few
    // pixels more around it for the smoothing of a reduced picture; empty
    // when none of it does.
    PixelRect shown(int width, int height, double pixelRatio) const;
};

// A picture's natural size in twips: pixelRatio of its pixels to a logical
// pixel (a ratio not above 0 is taken as 1).
float naturalTwips(int pixels, double pixelRatio);

// An extent or offset as a control can be placed at: within
// kMaxExtentTwips either way, 0 for NaN.
float clampExtent(float v);
// A pan range: how far a picture `extent` twips long reaches beyond a window
// `windowExtent` twips long, never below 0.
float panRange(double extent, float windowExtent);
// Where a pan bar at `percent` of `range` puts the picture's edge: as far
// before the window's edge, clamped as a control is placed.
float panOffset(int percent, float range);

}  // namespace plix
