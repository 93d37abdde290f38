#pragma once
// Ends the process at once.
#include "platform/services.h"

namespace plix::qt {

class QtExit : public IExit {
public:
    // Flushes standard output and error, then ends the process without
    // returning to the event loop: no further event runs, no timer fires.
    [[noreturn]] void exitNow() override;
};

}  // namespace plix::qt
