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
    if (list.listIndex() < list.listCount() - 1) {
        f.Label2.setBackColor(kBadgeBlue);
        list.setListIndex(list.listIndex() + 1);
    } else {
        list.setListIndex(0);  // wraps; an empty list keeps its selection
    }
    showBadge(v, zeroBasedCounter(list));
    placePicture(v);
    // The ordered list's open operation, raised through the routing.
    list.Click.emit();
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
