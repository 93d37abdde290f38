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

// To UTF-16 only a whole character in its shortest form counts: every other
// byte is one U+FFFD, and a character past U+FFFF is a surrogate pair.
TEST(Utf8, ToUtf16DecodesStrictlyByteByByte) {
    struct Case { std::string text; std::u16string units; };
    for (const Case& c : {Case{"", u""}, Case{"Az", u"Az"}, Case{"\xC3\xA9", u"\u00E9"},
                          Case{"\xE4\xBD\x8D\xE7\xBD\xAE", u"\u4F4D\u7F6E"},         // 位置
                          Case{"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},                  // 😀
                          Case{"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                  // U+10FFFF
                          Case{"\xEF\xBF\xBE", u"\uFFFE"},                            // a noncharacter is kept
                          Case{"\xEF\xBB\xBFx", u"\uFEFFx"},                          // so is a byte order mark
                          Case{"\xC0\x80", u"\uFFFD\uFFFD"},                          // overlong
                          Case{"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},                // overlong
                          Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                // a surrogate
                          Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},      // past U+10FFFF
                          Case{"\xF5\x80", u"\uFFFD\uFFFD"}, Case{"\xE4\xBD", u"\uFFFD\uFFFD"},
                          Case{"\xE4\xBD" "a", u"\uFFFD\uFFFDa"}, Case{"a\x80\xFF" "b", u"a\uFFFD\uFFFDb"}})
        EXPECT_EQ(utf8::toUtf16(c.text), c.units) << c.text;
}

TEST(Utf8, FromUtf16WritesAQuestionMarkForALoneSurrogate) {
    struct Case { std::u16string units; std::string text; };
    for (const Case& c : {Case{u"", ""}, Case{u"A\u00E9\u4F4D", "A\xC3\xA9\xE4\xBD\x8D"},
                          Case{u"\xD83D\xDE00", "\xF0\x9F\x98\x80"}, Case{u"\uFFFF", "\xEF\xBF\xBF"},
                          Case{std::u16string(1, u'\0'), std::string(1, '\0')},
                          Case{u"\xD83D", "?"}, Case{u"\xDE00" "a", "?a"}, Case{u"\xD83D" "a", "?a"},
                          Case{u"\xD83D\xD83D\xDE00", "?\xF0\x9F\x98\x80"}, Case{u"\xDE00\xD83D", "??"}})
        EXPECT_EQ(utf8::fromUtf16(c.units), c.text);
}
