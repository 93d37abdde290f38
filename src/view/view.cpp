#include "view.h"

namespace plix::view {

void applyZoom(Viewer&) {}
void formResize(Viewer&) {}
void hScroll1Change(Viewer&) {}
void vScroll1Change(Viewer&) {}
void command1Click(Viewer&) {}
void combo1Change(Viewer&) {}
void file1Click(Viewer&) {}
void file2Click(Viewer&) {}
double zoomFactor(const std::string&) { return 0; }

}  // namespace plix::view
