#include "browse.h"

namespace plix::browse {

void drive1Change(Viewer&) {}
void dir1Change(Viewer&) {}
void command3Click(Viewer&, int) {}

}  // namespace plix::browse
