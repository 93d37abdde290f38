// Makes hostile JPEG files for the window tests out of a real one (see
// jpeg_forge.h):
//
//   plix_jpeg_forge IN OUT WIDTH HEIGHT [EMPTY_SCANS]
//
// IN should be a progressive JPEG when EMPTY_SCANS is given.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "jpeg_forge.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s IN OUT WIDTH HEIGHT [EMPTY_SCANS]\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const plix::forge::Bytes in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto out = plix::forge::forgeJpeg(in, unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])),
                                            argc == 6 ? std::atoi(argv[5]) : 0);
    if (!out) {
        std::fprintf(stderr, "%s: not a JPEG this tool can read\n", argv[1]);
        return 1;
    }
    std::ofstream to(argv[2], std::ios::binary);
    to.write(reinterpret_cast<const char*>(out->data()), std::streamsize(out->size()));
    return to ? 0 : 1;
}
