#pragma once
// Opening a picture, zoom and pan.
#include <string>

#include "form/form1.h"

namespace plix::view {

void applyZoom(Viewer& v);
void formResize(Viewer& v);
void pixelRatioChange(Viewer& v);
void hScroll1Change(Viewer& v);
void vScroll1Change(Viewer& v);
void command1Click(Viewer& v);  // back
void combo1Change(Viewer& v);
void file1Click(Viewer& v);
void file2Click(Viewer& v);

// The number at the start of the zoom text divided by 100 ("150%" -> 1.5):
// leading blanks skipped, an optional sign, digits with "." as the decimal
// point and an optional exponent, read up to the first character that cannot
// continue the number. No leading number gives 0, and so does a negative one;
// the result is always finite.
double zoomFactor(const std::string& text);

}  // namespace plix::view
