/*
 * Hands out views of built-in picture bytes, which callers must not free.
 */
#include "resources.h"

#include "art_data.h"

namespace plix::resources {

Blob icon() { return {art::kIcon, art::kIconSize}; }
Blob startup() { return {art::kStartup, art::kStartupSize}; }
Blob placeholder() { return {art::kPlaceholder, art::kPlaceholderSize}; }

Blob banner() {
    // Composed on the first call and kept, so the pointer outlives it.
    static const std::vector<unsigned char> bytes = composeBanner(makerName());
    return {bytes.data(), bytes.size()};
}

}  // namespace plix::resources
