/*
 * Connects the viewer's form events to the operations in browse, view, timed and commands, and
 * keeps hardly any logic of its own. The built-in pictures are decoded first and handed to the App
 * constructor, which builds the viewer and wires it; load() comes after that. Each handler works
 * on the one Viewer that App owns, so that object carries all the state they share.
 */
#include "app.h"

#include "browse/browse.h"
#include "commands/commands.h"
#include "resources/resources.h"
#include "resources/texts.h"
#include "timed/timed.h"
#include "view/view.h"

namespace plix {

// The braces fill BuiltInPictures by position, so the order here must match its fields.
BuiltInPictures loadBuiltInPictures(IPictureDecoder& decoder) {
    auto decode = [&decoder](resources::Blob b) { return decoder.decodeBytes(b.data, b.size).picture; };
    return {decode(resources::icon()), decode(resources::startup()), decode(resources::banner()),
            decode(resources::placeholder())};
}

// Routing runs in the body because the handlers bind to viewer_, which must already be built.
App::App(const Services& services, BuiltInPictures pictures) : viewer_(services, std::move(pictures)) { route(); }

// The lambdas keep a reference to viewer_, so the App must stay at one address while events can
// fire.
void App::route() {
    Viewer& v = viewer_;
    Form1& f = v.form;
    // The routing table: one row per event that runs an operation.
    f.form.Load.connect([&v] { v.state.MarqueeText = texts::introText(); browse::drive1Change(v); timed::vScroll2Change(v); });
    f.form.Resize.connect([&v] { view::formResize(v); });
    f.form.PixelRatioChange.connect([&v] { view::pixelRatioChange(v); });
    f.form.KeyDown.connect([&v](int key) { commands::formKeyDown(v, key); });
    f.Drive1.Change.connect([&v] { browse::drive1Change(v); });
    f.Dir1.Change.connect([&v] { browse::dir1Change(v); });
    f.File1.Click.connect([&v] { view::file1Click(v); });
    f.FILE2.Click.connect([&v] { view::file2Click(v); });
    f.Command1.Click.connect([&v](int) { view::command1Click(v); });
    f.Command2.Click.connect([&v](int) { timed::command2Click(v); });
    // Both Command3 events pass their index on to one handler; the other buttons drop it.
    f.Command3_0.Click.connect([&v](int i) { browse::command3Click(v, i); });
    f.Command3_1.Click.connect([&v](int i) { browse::command3Click(v, i); });
    f.Command4.Click.connect([&v](int) { timed::command4Click(v); });
    f.Combo1.Change.connect([&v] { view::combo1Change(v); });
    f.HScroll1.Change.connect([&v] { view::hScroll1Change(v); });
    f.VScroll1.Change.connect([&v] { view::vScroll1Change(v); });
    f.VScroll2.Change.connect([&v] { timed::vScroll2Change(v); });
    f.Image1.Click.connect([&v] { commands::image1Click(v); });
    f.Label2.Change.connect([&v] { timed::label2Change(v); });
    f.Timer1.Tick.connect([&v] { timed::timer1Tick(v); });
    f.Timer2.Tick.connect([&v] { timed::timer2Tick(v); });
    f.Timer3.Tick.connect([&v] { timed::timer3Tick(v); });
    f.Timer4.Tick.connect([&v] { timed::timer4Tick(v); });
    f.eeeeee.Click.connect([&v] { exitNow(v); });
}

void App::load() { viewer_.form.form.load(); }

void exitNow(Viewer& v) { v.services.exit.exitNow(); }

}  // namespace plix
