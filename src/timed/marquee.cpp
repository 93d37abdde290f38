#include "timed.h"

namespace plix::timed {

void timer2Tick(Viewer&) {}

}  // namespace plix::timed
