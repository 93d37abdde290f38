#pragma once
// Walking UTF-8 text by characters (code points).
//
// Counting and offsets go by lead bytes: a character starts at every byte
// that does not continue a sequence (10xxxxxx), so a stray continuation byte
// belongs to the character before it. Decoding checks every sequence.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plix::utf8 {

inline bool continuesSequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The number of characters.
std::size_t length(std::string_view text);

// The byte offset of every character, then the text's size.
std::vector<std::size_t> characterOffsets(std::string_view text);

// The code points; a malformed or cut-off sequence gives one U+FFFD per byte.
std::u32string decode(std::string_view text);

// UTF-16 code units, decoded strictly: a byte that does not begin a whole
// sequence in its shortest form of a character (no surrogate, nothing past
// U+10FFFF) gives one U+FFFD, and decoding goes on at the next byte.
std::u16string toUtf16(std::string_view text);

// UTF-8 of UTF-16 code units; a surrogate that is not half of a pair gives '?'.
std::string fromUtf16(std::u16string_view text);

// A text with the offsets of its characters, indexed again only when it is
// given a different text.
class IndexedText {
public:
    void update(const std::string& text);
    const std::string& text() const { return text_; }
    std::size_t length() const { return offsets_.size() - 1; }
    // Characters [from, from + count); both within the text.
    std::string_view characters(std::size_t from, std::size_t count) const;

private:
    std::string text_;
    std::vector<std::size_t> offsets_{0};
};

}  // namespace plix::utf8
