/*
 * Converts text between UTF-8, code points and UTF-16, and finds where characters start. Counting
 * and indexing look only at whether a byte continues a sequence, while decode and toUtf16 take a
 * whole sequence or else emit one replacement and retry at the next byte. IndexedText keeps a text
 * beside its offsets, so that a range of characters becomes a byte range by two lookups.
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
    // The closing entry gives the last character an end like any other; an empty text yields just
    // {0}.
    offsets.push_back(text.size());
    return offsets;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = sequenceLength(lead);
        // Checked before the loop, so that a sequence cut off by the end of the text is never read
        // past it.
        bool ok = len > 0 && i + len <= text.size();
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t c = len == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> len));
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = continuesSequence(text[i + k]);
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        out.push_back(ok ? c : kReplacement);
        // After a failure only the lead is passed over: E2 82 41 gives U+FFFD, U+FFFD, 'A'.
        i += ok ? len : 1;
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // 0xC0 and 0xC1 begin only overlong forms, 0xF5 and above only code points past U+10FFFF.
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        bool ok = len > 0 && i + len <= text.size();
        char32_t c = len == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> len));
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = continuesSequence(text[i + k]);
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // The length picks the smallest code point allowed: E0 80 80 decodes to 0, below 0x800,
        // and is refused. ED A0 80 is refused as the surrogate D800.
        ok = ok && c >= kLeast[len] && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
        if (!ok) {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: 0x3D above the low ten bits and 0x200
            // in them, giving D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        } else if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The increment consumes the low half, so the loop moves on past the whole pair.
            const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            out.push_back('?');
        }
    }
    return out;
}

void IndexedText::update(const std::string& text) {
    // An empty first text also returns here, rightly, since offsets_ starts as {0}.
    if (text == text_) return;
    text_ = text;
    offsets_ = characterOffsets(text_);
}

std::string_view IndexedText::characters(std::size_t from, std::size_t count) const {
    // Needs from + count <= length(), as the lookups are unchecked. For "aéb" the offsets are 0,
    // 1, 3, 4, so characters(1, 1) takes two bytes from 1. The view points into text_ and must not
    // be used after an update that changes it.
    return std::string_view(text_).substr(offsets_[from], offsets_[from + count] - offsets_[from]);
}

}  // namespace plix::utf8
