#pragma once
// The viewer put together: every event of the window routed to its operation,
// start-up and exit.
#include <memory>

#include "form/form1.h"

namespace plix {

// Decodes the built-in pictures with the given decoder.
BuiltInPictures loadBuiltInPictures(IPictureDecoder& decoder);

class App {
public:
    App(const Services& services, BuiltInPictures pictures);
    // The window's Load operation; the toolkit then shows the window maximised.
    void load();
    Viewer& viewer() { return viewer_; }
    Form1& form() { return viewer_.form; }

private:
    void route();
    Viewer viewer_;
};

// Ends the process at once.
void exitNow(Viewer& v);

}  // namespace plix
