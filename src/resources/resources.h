#pragma once
// The built-in pictures, as the bytes of BMP files compiled into the program.
#include <cstddef>

namespace plix::resources {

struct Blob {
    const unsigned char* data;
    std::size_t size;
};

Blob icon();         // 48 x 48, 16 colours
Blob startup();      // 160 x 151, 16 colours: the picture shown at start-up
Blob banner();       // 242 x 80, two colours: product name over the maker's name
Blob placeholder();  // shown in place of a picture that cannot be read

}  // namespace plix::resources
