#include "timed.h"

namespace plix::timed {

void showBadge(Viewer&, const std::string&) {}
void showBadgeKeepCountdown(Viewer&) {}
void timer3Tick(Viewer&) {}
void label2Change(Viewer&) {}

}  // namespace plix::timed
