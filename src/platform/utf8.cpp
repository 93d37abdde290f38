/*
 * Counts, indexes and decodes UTF-8 text, with IndexedText keeping a text and its offsets in step
 * through update(). Malformed text can give different counts: a lone 0x80 has length 0 but decodes
 * to one U+FFFD.
 */
#include "utf8.h"

namespace plix::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length a lead byte announces, 0 when it cannot start a sequence.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

}  // namespace

std::size_t length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += !continuesSequence(c);
    return n;
}

std::vector<std::size_t> characterOffsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!continuesSequence(text[i])) offsets.push_back(i);
    // The closing entry gives the last character an end; empty text yields {0}.
    offsets.push_back(text.size());
    return offsets;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = sequenceLength(lead);
        bool ok = len > 0 && i + len <= text.size();
        // The mask keeps the lead's payload bits: 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = len == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> len));
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = continuesSequence(text[i + k]);
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        out.push_back(ok ? c : kReplacement);
        // One byte on after a failure, so a character following a broken sequence survives: E2 82
        // 41 gives U+FFFD, U+FFFD, 'A'.
        i += ok ? len : 1;
    }
    return out;
}

void IndexedText::update(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    offsets_ = characterOffsets(text_);
}

std::string_view IndexedText::characters(std::size_t from, std::size_t count) const {
    // The indexes are unchecked; from + count may equal length(), which reads the closing entry.
    return std::string_view(text_).substr(offsets_[from], offsets_[from + count] - offsets_[from]);
}

}  // namespace plix::utf8
