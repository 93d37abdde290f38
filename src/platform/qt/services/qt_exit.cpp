/*
 * Ends the process with status 0, skipping destructors and atexit handlers.
 */
#include "qt_exit.h"

#include <unistd.h>

#include <cstdio>

namespace plix::qt {

void QtExit::exitNow() {
    // _exit would discard text still buffered.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace plix::qt
