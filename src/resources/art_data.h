#pragma once
// The committed BMP files under art/, turned into arrays when the build is configured.
#include <cstddef>

namespace plix::resources::art {

extern const unsigned char kIcon[];
extern const std::size_t kIconSize;
extern const unsigned char kStartup[];
extern const std::size_t kStartupSize;
extern const unsigned char kPlaceholder[];
extern const std::size_t kPlaceholderSize;
extern const unsigned char kBannerLettering[];  // the banner with its name band left white
extern const std::size_t kBannerLetteringSize;

}  // namespace plix::resources::art
