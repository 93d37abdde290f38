// Writes the decoder's fuzzing seeds or the bad files of the window walk:
//   plix_corpus seeds FOLDER
//   plix_corpus bad FOLDER
#include <cstdio>
#include <cstring>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "seeds") != 0 && std::strcmp(argv[1], "bad") != 0)) {
        std::fprintf(stderr, "usage: %s seeds|bad FOLDER\n", argv[0]);
        return 2;
    }
    const bool seeds = std::strcmp(argv[1], "seeds") == 0;
    const auto samples = seeds ? plix::corpus::seeds() : plix::corpus::badFiles();
    if (!plix::corpus::writeAll(samples, argv[2])) {
        std::fprintf(stderr, "cannot write into %s\n", argv[2]);
        return 1;
    }
    // The names in order, one a line, for the walk to step through.
    for (const auto& s : samples) std::printf("%s\n", s.name.c_str());
    return 0;
}
