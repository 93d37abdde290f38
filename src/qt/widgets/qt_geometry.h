#pragma once
// The one place where the model's twips become Qt's logical pixels and back:
// 15 twips make one logical pixel; Qt's high-DPI scaling does the rest.
#include <QColor>
#include <QRect>

#include <cmath>

#include "controls/controls.h"

namespace plix::qt {

inline int toPixels(float twips) {
    return static_cast<int>(std::lround(static_cast<double>(twips) / static_cast<double>(kTwipsPerPixel)));
}

inline float toTwips(int pixels) { return static_cast<float>(pixels) * kTwipsPerPixel; }

// The control's place and size in its container, in pixels. The model keeps
// extents and offsets within 2^24 pixels, so the edges fit an int.
inline QRect pixelRect(const Control& c) {
    return {toPixels(c.left()), toPixels(c.top()), toPixels(c.width()), toPixels(c.height())};
}

// 0x00BBGGRR to a Qt colour.
inline QColor toQColor(Colour c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace plix::qt
