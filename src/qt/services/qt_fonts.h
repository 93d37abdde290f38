#pragma once
// Fonts for the controls and the text metrics of self-sizing labels: both
// resolve a FontSpec through resolveFont, so a label is measured in the font
// it is drawn in.
#include <QFont>

#include "platform/services.h"

namespace plix::qt {

// Space left and right of a label's text inside its border, in pixels.
inline constexpr int kLabelPadding = 2;
// A label's thin single border, in pixels on each side.
inline constexpr int kLabelBorder = 1;

// The Qt font for a FontSpec: the application's font for an empty family;
// a family that is not installed is replaced, a Japanese one (the classic
// Windows Gothic) by an installed Japanese proportional Gothic.
QFont resolveFont(const FontSpec& wanted);

// The installed family standing in for a family name: the name itself when
// installed; for a Japanese name IPAPGothic, else Noto Sans CJK JP, else the
// name unchanged (the font system's own substitution then applies).
QString fontFamilyFor(const QString& family);

class QtTextMetrics : public ITextMetrics {
public:
    // The text's advance and line height in the resolved font, plus the
    // label's padding and, with border, the border: in twips.
    TextSize measure(const std::string& text, const FontSpec& font, bool border) const override;
};

}  // namespace plix::qt
