#include "timed.h"

namespace plix::timed {

void command4Click(Viewer&) {}
void timer4Tick(Viewer&) {}
void vScroll2Change(Viewer&) {}
std::string secondsText(int) { return {}; }

}  // namespace plix::timed
