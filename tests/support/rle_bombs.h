#pragma once
// Small files that declare huge pictures: 8-bit run-length BMPs of a few
// bytes, with and without delta codes, and the process's own memory figures
// to see what walking through them takes.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plix::test {

inline void putLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// An 8-bit run-length BMP declaring width x height, its pixels `rle`.
inline std::vector<std::uint8_t> rle8Bomb(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& rle) {
    std::vector<std::uint8_t> b = {'B', 'M'};
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    putLe32(b, offset + std::uint32_t(rle.size()));
    putLe32(b, 0);
    putLe32(b, offset);
    for (const std::uint32_t v : {40u, width, height}) putLe32(b, v);
    putLe32(b, 1 | 8 << 16);  // one plane, 8 bits
    for (const std::uint32_t v : {1u, std::uint32_t(rle.size()), 2835u, 2835u, 256u, 0u}) putLe32(b, v);  // RLE8
    for (int i = 0; i < 256; ++i) putLe32(b, std::uint32_t(i * 0x010203));
    b.insert(b.end(), rle.begin(), rle.end());
    return b;
}

// Runs between jumps across the picture (delta codes of `dy` rows), then its end.
inline std::vector<std::uint8_t> rleDeltas(int jumps, std::uint8_t dy) {
    std::vector<std::uint8_t> rle;
    for (int i = 0; i < jumps; ++i) rle.insert(rle.end(), {0x10, std::uint8_t(i), 0x00, 0x02, 0xFF, dy});
    rle.insert(rle.end(), {0x00, 0x01});
    return rle;
}

// A field of /proc/self/status (VmRSS, VmHWM), in bytes.
inline std::size_t statusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream kb(line.substr(field.size() + 1));
            std::size_t n = 0;
            kb >> n;
            return n * 1024;
        }
    return 0;
}

}  // namespace plix::test
