#pragma once
// The built-in pictures, as the bytes of BMP files compiled into the program.
#include <cstddef>
#include <string_view>
#include <vector>

namespace plix::resources {

struct Blob {
    const unsigned char* data;
    std::size_t size;
};

Blob icon();         // 48 x 48, 16 colours
Blob startup();      // 160 x 151, 16 colours: the picture shown at start-up
Blob banner();       // 242 x 80, two colours: product name over the maker's name
Blob placeholder();  // shown in place of a picture that cannot be read

// The maker's name the build was configured with (UTF-8).
std::string_view makerName();

// The credits banner with `maker` (UTF-8) lettered, centred, beneath the brush lettering of
// the product name: a 242 x 80 two-colour BMP. banner() is this with makerName().
std::vector<unsigned char> composeBanner(std::string_view maker);

}  // namespace plix::resources
