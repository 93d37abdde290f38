// The position badge: Label2 flashes the place of the current entry and hides
// itself when Timer3's one-second countdown ends; Label4 mirrors its text.
#include "timed.h"

namespace plix::timed {

void showBadge(Viewer& v, const std::string& text) {
    Form1& f = v.form;
    f.Label2.setCaption(text);  // Label2's Change mirrors it into Label4
    f.Timer3.setEnabled(true);
    f.Label2.setVisible(true);
    // Off and on again restarts the countdown, so the badge hides one second
    // after the last flash however many came before.
    f.Timer3.setEnabled(false);
    f.Timer3.setEnabled(true);
}

void showBadgeKeepCountdown(Viewer& v) {
    Form1& f = v.form;
    f.Timer3.setEnabled(true);  // a running countdown runs on
    f.Label2.setVisible(true);
}

void timer3Tick(Viewer& v) {
    Form1& f = v.form;
    f.Label2.setVisible(false);
    f.Timer3.setEnabled(false);
}

void label2Change(Viewer& v) { v.form.Label4.setCaption(v.form.Label2.caption()); }

}  // namespace plix::timed
