#pragma once
// Everything the four timers drive: the position badge, the slideshow, the
// title marquee and the credits banner.
#include <string>

#include "form/form1.h"

namespace plix::timed {

// Position badge.
void showBadge(Viewer& v, const std::string& text);  // flash and restart the countdown
void showBadgeKeepCountdown(Viewer& v);                // Timer3 on, badge shown
void timer3Tick(Viewer& v);                            // hide the badge
void label2Change(Viewer& v);                          // mirror into Label4

// Slideshow.
void command4Click(Viewer& v);   // toggle
void timer4Tick(Viewer& v);      // one step
void vScroll2Change(Viewer& v);  // interval from the bar
std::string secondsText(int intervalMs);  // 3000 -> "3", 100 -> "0.1"

// Title marquee.
void timer2Tick(Viewer& v);

// Credits banner.
void command2Click(Viewer& v);
void timer1Tick(Viewer& v);

}  // namespace plix::timed
