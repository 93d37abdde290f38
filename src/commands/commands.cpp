#include "commands.h"

#include <cstdlib>

#include "timed/timed.h"

namespace plix::commands {

namespace {

// What one key press carries from command to command.
struct KeyPress {
    Viewer& v;
    bool stepped = false;  // an entry of the ordered list was stepped to
    bool ended = false;    // the program ends: nothing more runs
};

using Command = void (*)(KeyPress&, int arg);

// Back towards 0 by a step; a step past 0 bounces back by what is left over.
void stepDown(ScrollBar& bar, int by) { bar.setValue(std::abs(bar.value() - by)); }

// Up by a step, never past the cap (set once, at the cap when reached).
void stepUp(ScrollBar& bar, int by, int cap) {
    int next = bar.value() + by;
    bar.setValue(next >= cap ? cap : next);
}

void togglePanel(Panel& panel) { panel.setVisible(!panel.visible()); }

// ---------------------------------------------------------------- commands

void panLeft(KeyPress& p, int by) { stepDown(p.v.form.HScroll1, by); }
void panRight(KeyPress& p, int by) { stepUp(p.v.form.HScroll1, by, kPanCapX); }
void panUp(KeyPress& p, int by) { stepDown(p.v.form.VScroll1, by); }
void panDown(KeyPress& p, int by) { stepUp(p.v.form.VScroll1, by, kPanCapY); }

// Steps to an entry of the ordered list, which opens it, and flashes its place.
void stepTo(KeyPress& p, int index, int direction) {
    stepOrdered(p.v, index, direction);
    timed::showBadge(p.v, zeroBasedCounter(p.v.form.FILE2));
    p.stepped = true;
}

void previousEntry(KeyPress& p, int) {
    const ListBox& list = p.v.form.FILE2;
    if (list.listIndex() > 0) stepTo(p, list.listIndex() - 1, -1);
}

void nextEntry(KeyPress& p, int) {
    const ListBox& list = p.v.form.FILE2;
    if (list.listIndex() < list.listCount() - 1) stepTo(p, list.listIndex() + 1, +1);
}

// After a step: off and on again (or on and off), so the slideshow keeps its
// state, with a fresh countdown when it runs.
void restartSlideshowAfterStep(KeyPress& p, int) {
    if (!p.stepped) return;
    timed::command4Click(p.v);
    timed::command4Click(p.v);
}

void toggleSlideshow(KeyPress& p, int) {
    timed::command4Click(p.v);
    timed::showBadgeKeepCountdown(p.v);
}

void endProgram(KeyPress& p, int) {
    p.v.services.exit.exitNow();
    p.ended = true;
}

void toggleControlPanel(KeyPress& p, int) { togglePanel(p.v.form.Picture2); }

// The whole picture on show; a partial one is copied once the rest is there.
void copyPicture(KeyPress& p, int) {
    const PicturePtr picture = p.v.form.Image1.picture();
    if (!picture) return;
    p.v.shown.copy(picture);
}

void placePictureAfterKey(KeyPress& p, int) { placePicture(p.v); }

// ---------------------------------------------------------------- bindings

// A row for every key: it runs whatever the key, in its place among the rows.
constexpr Key kEveryKey = Key::None;

struct Binding {
    Key key;
    Command run;
    int arg = 0;
};

// Tried in this order; every row of the key runs.
constexpr Binding kBindings[] = {
    {Key::Left, panLeft, 1},
    {Key::Right, panRight, 1},
    {Key::Up, panUp, 1},
    {Key::Down, panDown, 1},
    {Key::PageUp, panUp, 10},
    {Key::PageDown, panDown, 10},
    {Key::Home, panLeft, 10},
    {Key::End, panRight, 10},
    {Key::Pad1, previousEntry},
    {Key::Insert, previousEntry},
    {Key::Pad0, nextEntry},
    {Key::Delete, nextEntry},
    {kEveryKey, restartSlideshowAfterStep},
    {Key::T, toggleSlideshow},
    {Key::PadMultiply, endProgram},
    {Key::PadSubtract, toggleControlPanel},
    {Key::S, copyPicture},
    {kEveryKey, placePictureAfterKey},
};

}  // namespace

void formKeyDown(Viewer& v, int key) {
    // Whatever the key's rows do to the picture (a pan bar moved, then the
    // place taken again with the ranges of now) reaches the screen as one move.
    const PictureView::Hold placing(v.form.Image1);
    KeyPress press{v};
    for (const Binding& b : kBindings) {
        if (b.key != kEveryKey && code(b.key) != key) continue;
        b.run(press, b.arg);
        if (press.ended) return;
    }
}

void image1Click(Viewer& v) { togglePanel(v.form.Picture2); }

}  // namespace plix::commands
