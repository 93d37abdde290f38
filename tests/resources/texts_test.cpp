// The fixed texts: their lengths in characters (code points) and how they are put together.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/utf8.h"
#include "resources/texts.h"

using namespace plix;

namespace {

// Decoding first makes sizes and positions count characters; the ideographic space alone takes
// three bytes in UTF-8.
std::u32string codePoints(const std::string& s) { return utf8::decode(s); }

constexpr char32_t kIdeographicSpace = U'\u3000';

TEST(Texts, DesignCaptionAndHelpBodyLengths) {
    EXPECT_EQ(codePoints(texts::kDesignCaption).size(), 57u);
    const std::u32string body = codePoints(texts::kHelpBody);
    EXPECT_EQ(body.size(), 140u);
    EXPECT_EQ(std::count(body.begin(), body.end(), kIdeographicSpace), 5);
}

TEST(Texts, HelpTextsWrapTheBody) {
    struct Case {
        std::string text;
        std::size_t length, trailingSpaces;
    };
    // The lengths add up as 11 leading characters, 140 of body and the trailing spaces: 158 with
    // 7, 159 with 8.
    for (const Case& c : {Case{texts::helpTextA(), 158, 7}, Case{texts::helpTextB(), 159, 8}}) {
        const std::u32string t = codePoints(c.text);
        EXPECT_EQ(t.size(), c.length);
        EXPECT_EQ(t.substr(0, 11), U"\u3000" + std::u32string(10, U' '));
        EXPECT_EQ(t.substr(11, 140), codePoints(texts::kHelpBody));
        EXPECT_EQ(t.substr(151), std::u32string(c.trailingSpaces, U' '));
    }
}

TEST(Texts, IntroTextPlacesTheAddresses) {
    const std::u32string t = codePoints(texts::introText("M", "H"));
    // One-letter addresses make the positions easy to follow: M at 87, 12 characters between, H at
    // 87 + 1 + 12 = 100, then 10 more, 111 in all.
    EXPECT_EQ(t.size(), 87u + 1 + 12 + 1 + 10);
    EXPECT_EQ(t.substr(0, 57), codePoints(texts::kDesignCaption));
    EXPECT_EQ(t[87], U'M');
    EXPECT_EQ(t[100], U'H');
    // Longer addresses lengthen the text by just their own length.
    EXPECT_EQ(codePoints(texts::introText("me@example.org", "https://example.org/")).size(), t.size() - 2 + 14 + 20);
    EXPECT_FALSE(texts::introText().empty());
}

}  // namespace
