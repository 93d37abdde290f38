#include "commands.h"

#include <cstdlib>

#include "timed/timed.h"

namespace plix::commands {

namespace {

// Back towards 0 by a step; a step past 0 bounces back by what is left over.
void stepDown(ScrollBar& bar, int by) { bar.setValue(std::abs(bar.value() - by)); }

// Up by a step, never past the cap (set once, at the cap when reached).
void stepUp(ScrollBar& bar, int by, int cap) {
    int next = bar.value() + by;
    bar.setValue(next >= cap ? cap : next);
}

void togglePanel(Panel& panel) { panel.setVisible(!panel.visible()); }

}  // namespace

void formKeyDown(Viewer& v, int key, int /*shift: not used*/) {
    Form1& f = v.form;
    bool stepped = false;

    if (key == kKeyLeft) stepDown(f.HScroll1, 1);
    if (key == kKeyRight) stepUp(f.HScroll1, 1, kPanCapX);
    if (key == kKeyUp) stepDown(f.VScroll1, 1);
    if (key == kKeyDown) stepUp(f.VScroll1, 1, kPanCapY);
    if (key == kKeyPageUp) stepDown(f.VScroll1, 10);
    if (key == kKeyPageDown) stepUp(f.VScroll1, 10, kPanCapY);
    if (key == kKeyHome) stepDown(f.HScroll1, 10);
    if (key == kKeyEnd) stepUp(f.HScroll1, 10, kPanCapX);
    if (key == kKeyPad1 || key == kKeyInsert) {
        if (f.FILE2.listIndex() > 0) {
            f.FILE2.setListIndex(f.FILE2.listIndex() - 1);
            timed::showBadge(v, zeroBasedCounter(f.FILE2));
            stepped = true;
        }
    }
    if (key == kKeyPad0 || key == kKeyDelete) {
        if (f.FILE2.listIndex() < f.FILE2.listCount() - 1) {
            f.FILE2.setListIndex(f.FILE2.listIndex() + 1);
            timed::showBadge(v, zeroBasedCounter(f.FILE2));
            stepped = true;
        }
    }
    if (stepped) {
        // Off and on again (or on and off): the slideshow keeps its state,
        // with a fresh countdown when it runs.
        timed::command4Click(v);
        timed::command4Click(v);
    }
    if (key == kKeyT) {
        timed::command4Click(v);
        timed::showBadgeKeepCountdown(v);
    }
    if (key == kKeyPadMultiply) {
        v.services.exit.exitNow();
        return;  // nothing runs after the exit
    }
    if (key == kKeyPadSubtract) togglePanel(f.Picture2);
    if (key == kKeyS && f.Image1.picture()) v.services.clipboard.setPicture(f.Image1.picture());
    placePicture(v);
}

void image1Click(Viewer& v) { togglePanel(v.form.Picture2); }

}  // namespace plix::commands
