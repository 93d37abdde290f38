#pragma once
// The window's keyboard commands and the click on the picture.
#include "form/form1.h"

namespace plix::commands {

// The caps of the pan keys: the bars go further (150, 210) only by dragging.
inline constexpr int kPanCapX = 140, kPanCapY = 200;

// Runs the window's bindings for a key code (platform/keys.h).
void formKeyDown(Viewer& v, int keyCode);
void image1Click(Viewer& v);

}  // namespace plix::commands
