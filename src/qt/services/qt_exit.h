#pragma once
// Ends the process at once.
#include <functional>
#include <utility>

#include "platform/services.h"

namespace plix::qt {

class QtExit : public IExit {
public:
    // lastWork runs once the window has gone, just before the process ends
    // (the saves asked for, given a moment to be made).
    explicit QtExit(std::function<void()> lastWork = {}) : lastWork_(std::move(lastWork)) {}

    // Flushes standard output and error, drops the connection to the display
    // (on X11), then ends the process without returning to the event loop: no
    // further event runs, no timer fires.
    //
    // The process ends only once every thread has left the kernel, and a
    // worker stuck in a file system call that cannot be interrupted (a dead
    // network share) keeps it, and with it the connection to the X server,
    // alive: the window would stay on the screen. Shut down first, the
    // connection ends at once, and the X server takes the window away.
    [[noreturn]] void exitNow() override;

private:
    std::function<void()> lastWork_;
};

}  // namespace plix::qt
