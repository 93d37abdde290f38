#include "timed.h"

namespace plix::timed {

void command2Click(Viewer&) {}
void timer1Tick(Viewer&) {}

}  // namespace plix::timed
