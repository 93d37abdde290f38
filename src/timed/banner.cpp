#include "timed.h"

namespace plix::timed {

namespace {
constexpr float kStartSpeed = 400;   // twips per tick
constexpr float kDeceleration = 20;  // twips per tick, each tick
}  // namespace

void command2Click(Viewer& v) {
    Form1& f = v.form;
    f.Image2.setLeft(-f.Image2.width());  // just beyond the left edge
    f.Image2.setVisible(true);
    v.state.CreditSpeed = kStartSpeed;
    f.Timer1.setEnabled(true);  // a run under way carries on with the running timer
}

void timer1Tick(Viewer& v) {
    Form1& f = v.form;
    f.Image2.setLeft(f.Image2.left() + v.state.CreditSpeed);
    v.state.CreditSpeed -= kDeceleration;
    if (v.state.CreditSpeed < -kStartSpeed) f.Timer1.setEnabled(false);
}

}  // namespace plix::timed
