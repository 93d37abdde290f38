#pragma once
// The window's keyboard commands and the click on the picture.
#include "app/form1.h"

namespace plix::commands {

void formKeyDown(Viewer& v, int keyCode, int shift);
void image1Click(Viewer& v);

}  // namespace plix::commands
