#include <charconv>
#include <cstdint>
#include <string>

#include "timed.h"

namespace plix::timed {

void command4Click(Viewer& v) {
    Form1& f = v.form;
    if (f.Timer4.enabled()) {
        f.Timer4.setEnabled(false);
        f.Label2.setBackColor(kBadgeGrey);
        return;
    }
    f.File1.setListIndex(0);  // opens the first entry when the selection moves; an empty list stays as it is
    f.Timer4.setEnabled(true);
    f.Label2.setBackColor(kBadgeBlue);
}

void timer4Tick(Viewer& v) {
    Form1& f = v.form;
    ListBox& list = f.FILE2;
    if (list.listCount() == 0) {  // nothing to open: the badge shows where the list stands all the same
        showBadge(v, zeroBasedCounter(list));
        placePicture(v);
        return;
    }
    int next = 0;  // wraps round
    if (list.listIndex() < list.listCount() - 1) {
        f.Label2.setBackColor(kBadgeBlue);
        next = list.listIndex() + 1;
    }
    // The ordered list's open, once, even for the entry already selected (a
    // list of one): the open flashes the entry's place on the badge. The
    // picture goes to the screen once, placed.
    const PictureView::Hold placing(f.Image1);
    stepOrdered(v, next, +1);
    placePicture(v);
}

void vScroll2Change(Viewer& v) {
    Form1& f = v.form;
    // The running countdown is not restarted: a new interval counts from the next step.
    f.Timer4.setInterval(static_cast<std::int16_t>(f.VScroll2.value() * 100));
    f.Label3.setCaption(secondsText(f.Timer4.interval()) + "秒");
}

std::string secondsText(int intervalMs) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(intervalMs) / 1000.0);
    return std::string(buf, r.ptr);
}

}  // namespace plix::timed
