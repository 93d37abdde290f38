#include "commands.h"

namespace plix::commands {

void formKeyDown(Viewer&, int, int) {}
void image1Click(Viewer&) {}

}  // namespace plix::commands
