#include "viewport.h"

#include <algorithm>
#include <cmath>

namespace plix {

namespace {

// The pixels [first, last) of `pixels` that the twips [from, to) of a view
// `extent` twips long cover, with `margin` pixels more on each side.
void coveredPixels(double from, double to, double extent, int pixels, int margin, int& first, int& count) {
    first = count = 0;
    if (extent <= 0 || pixels <= 0 || to <= from) return;
    const double scale = pixels / extent;
    const double a = std::floor(std::max(from, 0.0) * scale) - margin;
    const double b = std::ceil(std::min(to, extent) * scale) + margin;
    first = static_cast<int>(std::clamp(a, 0.0, double(pixels)));
    count = static_cast<int>(std::clamp(b, 0.0, double(pixels))) - first;
    if (count < 0) count = 0;
}

}  // namespace

PixelRect PixelRect::intersected(const PixelRect& r) const {
    const int l = std::max(x, r.x), t = std::max(y, r.y);
    const int w = std::min(right(), r.right()) - l, h = std::min(bottom(), r.bottom()) - t;
    if (w <= 0 || h <= 0) return {};
    return {l, t, w, h};
}

float clampExtent(float v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kMaxExtentTwips, kMaxExtentTwips);
}

float panRange(double extent, float windowExtent) {
    const double r = extent - static_cast<double>(windowExtent);
    return r > 0 ? static_cast<float>(r) : 0.0f;
}

float panOffset(int percent, float range) {
    return clampExtent(static_cast<float>(-(static_cast<double>(percent) / 100.0 * range)));
}

float naturalTwips(int pixels, double pixelRatio) {
    const double ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    return static_cast<float>(pixels / ratio * kTwipsPerPixel);
}

// As the open places it: stretched by the factor (clamped to what can be
// placed, keeping the proportions), pan ranges of one and a half times the
// view beyond the window, and the pan bars' share of them.
ViewPlace Viewport::layOutPicture(float naturalWidth, float naturalHeight) const {
    ViewPlace p{naturalWidth, naturalHeight};
    if (zoomed) {
        double factor = zoom;
        const double largest = std::max(naturalWidth, naturalHeight);
        if (largest > 0 && factor * largest > static_cast<double>(kMaxExtentTwips))
            factor = static_cast<double>(kMaxExtentTwips) / largest;
        p.width = std::max(0.0f, clampExtent(static_cast<float>(factor * naturalWidth)));
        p.height = std::max(0.0f, clampExtent(static_cast<float>(factor * naturalHeight)));
    }
    p.rangeY = panRange(1.5 * p.height, windowHeight);
    p.rangeX = panRange(1.5 * p.width, windowWidth);
    p.left = panOffset(panX, p.rangeX);
    p.top = panOffset(panY, p.rangeY);
    return p;
}

PixelRect Viewport::shown(int width, int height, double pixelRatio) const {
    const ViewPlace p = layOutPicture(naturalTwips(width, pixelRatio), naturalTwips(height, pixelRatio));
    constexpr int kMargin = 2;
    PixelRect r;
    coveredPixels(-p.left, -p.left + windowWidth, p.width, width, kMargin, r.x, r.width);
    coveredPixels(-p.top, -p.top + windowHeight, p.height, height, kMargin, r.y, r.height);
    return r.empty() ? PixelRect{} : r;
}

}  // namespace plix
