/*
 * Builds a table of settings texts paired with the text expected after the save. In each pair the
 * last copy of a saved key takes the new value where it stands and earlier copies go. A key with
 * no copy is added at the section's end.
 */
#pragma once
// Files in which the keys a save writes stand several times, and what the
// save of folda1=/usb and folda2=/new in [TAWREN] makes of each.
#include <string>
#include <vector>

namespace plix::test {

struct RepeatedKeysCase {
    const char* name;
    std::string before, after;
};

inline std::string repeated(const std::string& text, long long times) {
    std::string out;
    // Reserving first spares regrowth: 100,000 copies of the 8-byte line take 800,000 bytes. A
    // count of zero gives an empty string.
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (long long n = 0; n < times; ++n) out += text;
    return out;
}

inline std::vector<RepeatedKeysCase> repeatedKeysCases() {
    // A comment behind a dropped copy survives on its own line, and other sections keep their
    // duplicates.
    return {
        {"100,000 copies of one key", "[TAWREN]\n" + repeated("folda2=\n", 100000),
         "[TAWREN]\nfolda2=/new\nfolda1=/usb\n"},
        {"copies in two blocks of the section, and in another section",
         "[TAWREN]\nfolda2=/a\nfolda1=/x\n\n[Other]\nfolda2=/other\nfolda2=/other too\n\n[TAWREN]\nfolda2=/b\n",
         "[TAWREN]\nfolda1=/usb\n\n[Other]\nfolda2=/other\nfolda2=/other too\n\n[TAWREN]\nfolda2=/new\n"},
        {"indented copies, CRLF, a comment after one",
         "[TAWREN]\r\n  folda2 = /a ; the first\r\n\tfolda2=/b\r\nfolda1=/x\r\n folda2 =/c\r\n",
         "[TAWREN]\r\n; the first\r\nfolda1=/usb\r\n folda2 =/new\r\n"},
        {"repeated keys the save does not write",
         "[TAWREN]\nx=1\nfolda2=/a\nx=2\nfolda2=/b\n", "[TAWREN]\nx=1\nx=2\nfolda2=/new\nfolda1=/usb\n"},
        {"the last copy without a line break", "[TAWREN]\nfolda1=/x\nfolda2=/a\nfolda1=/y",
         "[TAWREN]\nfolda2=/new\nfolda1=/usb"},
    };
}

}  // namespace plix::test
