#pragma once
// Opening a picture, zoom and pan.
#include <string>

#include "app/form1.h"

namespace plix::view {

void applyZoom(Viewer& v);
void formResize(Viewer& v);
void hScroll1Change(Viewer& v);
void vScroll1Change(Viewer& v);
void command1Click(Viewer& v);  // back
void combo1Change(Viewer& v);
void file1Click(Viewer& v);
void file2Click(Viewer& v);
// The number at the start of the zoom text divided by 100 ("150%" -> 1.5).
double zoomFactor(const std::string& text);

}  // namespace plix::view
