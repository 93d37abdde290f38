// Walking UTF-8 text by characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

using namespace plix;

// The offsets hold the start of each character and, last, the end of the text, so the length is
// one less than their count: "aé" gives 0, 1, 3 and length 2.
TEST(Utf8, LengthAndOffsetsGoByLeadBytes) {
    struct Case { std::string text; std::vector<std::size_t> offsets; };
    for (const Case& c : {Case{"", {0}}, Case{"ab", {0, 1, 2}}, Case{"aé", {0, 1, 3}},
                          Case{"あい", {0, 3, 6}}, Case{"a😀b", {0, 1, 5, 6}},
                          Case{"a\x80" "b", {0, 2, 3}},   // a stray continuation byte stays with the character before
                          Case{"\xE3\x81", {0, 2}},       // cut off: still one character
                          Case{"\x80" "a", {1, 2}}}) {    // leading stray byte: part of no character
        EXPECT_EQ(utf8::characterOffsets(c.text), c.offsets) << c.text;
        EXPECT_EQ(utf8::length(c.text), c.offsets.size() - 1) << c.text;
    }
}

// Length and decoding differ on bad bytes: the cut off "\xE3\x81" is one character above but two
// replacement characters here, one for each byte.
TEST(Utf8, DecodingReplacesEveryByteOfABadSequence) {
    struct Case { std::string text; std::u32string decoded; };
    for (const Case& c : {Case{"", U""}, Case{"Az", U"Az"}, Case{"é", U"é"}, Case{"ＭＳ", U"ＭＳ"}, Case{"😀", U"😀"},
                          Case{"a\x80" "b", U"a\uFFFDb"}, Case{"\xE3\x81", U"\uFFFD\uFFFD"},
                          Case{"\xFF" "a", U"\uFFFDa"}, Case{"\xE3" "ab", U"\uFFFDab"}})
        EXPECT_EQ(utf8::decode(c.text), c.decoded) << c.text;
}

TEST(Utf8, IndexedTextFollowsTheTextItIsGiven) {
    utf8::IndexedText t;
    EXPECT_EQ(t.length(), 0u);
    t.update("あいう");
    EXPECT_EQ(t.length(), 3u);
    EXPECT_EQ(t.characters(1, 2), "いう");
    EXPECT_EQ(t.characters(3, 0), "");
    // The new text has one byte per character where the old had three, so offsets kept from it
    // would give a wrong length and wrong cuts.
    t.update("abcd");
    EXPECT_EQ(t.length(), 4u);
    EXPECT_EQ(t.characters(0, 2), "ab");
    EXPECT_EQ(t.text(), "abcd");
}
