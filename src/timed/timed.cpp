/*
 * Gives the functions declared in timed.h bodies that do nothing, so calls leave the viewer
 * unchanged and secondsText yields an empty string.
 */
#include "timed.h"

namespace plix::timed {

void showBadge(Viewer&, const std::string&) {}
void showBadgeKeepCountdown(Viewer&) {}
void timer3Tick(Viewer&) {}
void label2Change(Viewer&) {}
void command4Click(Viewer&) {}
void timer4Tick(Viewer&) {}
void vScroll2Change(Viewer&) {}
std::string secondsText(int) { return {}; }
void timer2Tick(Viewer&) {}
void command2Click(Viewer&) {}
void timer1Tick(Viewer&) {}

}  // namespace plix::timed
