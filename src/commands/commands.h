#pragma once
// The window's keyboard commands and the click on the picture.
#include "form/form1.h"

namespace plix::commands {

// Key codes the window reacts to.
inline constexpr int kKeyPageUp = 33, kKeyPageDown = 34, kKeyEnd = 35, kKeyHome = 36;
inline constexpr int kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;
inline constexpr int kKeyInsert = 45, kKeyDelete = 46;
inline constexpr int kKeyS = 83, kKeyT = 84;
inline constexpr int kKeyPad0 = 96, kKeyPad1 = 97, kKeyPadMultiply = 106, kKeyPadSubtract = 109;

// The caps of the pan keys: the bars go further (150, 210) only by dragging.
inline constexpr int kPanCapX = 140, kPanCapY = 200;

void formKeyDown(Viewer& v, int keyCode, int shift);
void image1Click(Viewer& v);

}  // namespace plix::commands
