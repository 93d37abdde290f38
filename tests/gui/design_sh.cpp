// Writes the window's design places as shell variables in client pixels, for the
// window tests: NAME_X, NAME_Y, NAME_W and NAME_H for every control, the name in
// capitals (PICTURE2_X, FILE2_W, COMMAND3_0_Y ...).
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "form/design.h"
#include "controls/controls.h"

namespace {

// Command3's two buttons as COMMAND3_0 and COMMAND3_1.
std::string shellName(std::string_view name, int index) {
    std::string s;
    for (char c : name) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (index >= 0) s += "_" + std::to_string(index);
    return s;
}

// The places are whole pixels (the design test checks it).
int pixels(int twips) { return static_cast<int>(static_cast<float>(twips) / plix::kTwipsPerPixel); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "# shellcheck shell=bash disable=SC2034\n# The window's design places in client pixels.\n");
    for (const auto& [name, index, p] : plix::design::kPlaces) {
        const std::string n = shellName(name, index);
        std::fprintf(out, "%s_X=%d %s_Y=%d %s_W=%d %s_H=%d\n", n.c_str(), pixels(p.left), n.c_str(), pixels(p.top),
                     n.c_str(), pixels(p.width), n.c_str(), pixels(p.height));
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
