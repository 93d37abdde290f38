#pragma once
// The system clipboard through QClipboard.
#include "platform/services.h"

namespace plix::qt {

class QtClipboard : public IClipboard {
public:
    // Offers the picture as decoded, at its natural size, as an image (on X11
    // image/png and the other image types Qt offers). The process keeps
    // serving it while it runs. A null picture leaves the clipboard alone.
    void setPicture(const PicturePtr& picture) override;
};

}  // namespace plix::qt
