// The title marquee on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "resources/texts.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

// The characters (code points) of a UTF-8 text, each as its own UTF-8 piece.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::size_t> at = utf8::characterOffsets(s);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) out.push_back(s.substr(at[i], at[i + 1] - at[i]));
    return out;
}

// The window the title shows at a 1-based position: up to 70 characters of
// the text written four times.
std::string window(const std::string& text, std::size_t position) {
    std::vector<std::string> chars = characters(text + text + text + text);
    std::string out;
    for (std::size_t i = position - 1; i < chars.size() && i < position - 1 + 70; ++i) out += chars[i];
    return out;
}

// Started with nothing selected; the marquee's first tick is 80 ms away.
struct Marquee {
    Marquee() {
        for (const char* n : {"a.bmp", "b.bmp"}) {
            t.s.files.addFile(std::string("/p/") + n);
            t.s.decoder.addPicture(std::string("/p/") + n, 100, 100);
        }
        t.s.files.setWorkingFolder("/p");
        t.start();
    }
    const std::string& tick() {
        t.s.clock.advance(80);
        return t.form().form.caption();
    }
    // Restarts the marquee on a text, as a fresh cycle.
    void run(const std::string& text) {
        t.state().MarqueeText = text;
        t.state().MarqueeStep = 0;
    }
    TestViewer t;
};

}  // namespace

TEST(Marquee, FirstTicksAfterStartUpScrollTheIntroText) {
    Marquee m;
    const std::string intro = texts::introText();
    ASSERT_EQ(m.t.state().MarqueeText, intro);
    EXPECT_EQ(m.tick(), "   " + window(intro, 1));
    EXPECT_EQ(m.tick(), "   " + window(intro, 2));
    EXPECT_EQ(m.tick(), "   " + window(intro, 3));
    EXPECT_EQ(characters(window(intro, 1)).size(), 70u);
    EXPECT_EQ(m.t.state().MarqueeStep, 3);
}

TEST(Marquee, TheWindowStartRunsOverThreeTextsAndOneMore) {
    struct Case { const char* what; std::string text; std::size_t lastStart; };
    const Case cases[] = {{"help text A", texts::helpTextA(), 475}, {"help text B", texts::helpTextB(), 478}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marquee m;
        m.run(c.text);
        std::string first;
        for (std::size_t start = 1; start <= c.lastStart; ++start) {
            const std::string& caption = m.tick();
            if (start == 1) first = caption;
            if (start == 1 || start == 2 || start + 1 >= c.lastStart) {
                ASSERT_EQ(caption, "   " + window(c.text, start)) << start;
            }
        }
        EXPECT_EQ(m.t.state().MarqueeStep, 0);  // reset after the last start
        EXPECT_EQ(m.tick(), first);
        EXPECT_EQ(m.t.state().MarqueeStep, 1);
    }
    // One cycle of help text A in time: 475 ticks of 80 ms.
    Marquee m;
    m.run(texts::helpTextA());
    m.t.s.clock.advance(475 * 80 - 1);
    EXPECT_EQ(m.t.state().MarqueeStep, 474);
    m.t.s.clock.advance(1);
    EXPECT_EQ(m.t.state().MarqueeStep, 0);
}

TEST(Marquee, TheNameComesFromTheListJunChooses) {
    struct Case { int jun; int file1, file2; const char* name; };
    const Case cases[] = {
        {0, 0, 1, "a.bmp"}, {1, 0, 1, "b.bmp"}, {1, 0, -1, ""}, {0, -1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jun) + " " + std::to_string(c.file1) + " " + std::to_string(c.file2));
        Marquee m;
        Form1& f = m.t.form();
        f.FILE2.setItems({"a.bmp", "b.bmp"});
        f.FILE2.setListIndex(c.file2);
        f.File1.setListIndex(c.file1);  // opened last
        f.jun.setValue(c.jun);
        m.run("xyz");
        EXPECT_EQ(m.tick(), std::string(c.name) + "   xyzxyzxyzxyz");
    }
}

TEST(Marquee, ShortTextsShowAShorterWindowNearTheirEnd) {
    Marquee m;
    m.run("あいうえお");  // 5 characters, 15 bytes: starts 1 to 16
    EXPECT_EQ(m.tick(), "   あいうえおあいうえおあいうえおあいうえお");
    for (int i = 2; i <= 15; ++i) m.tick();
    EXPECT_EQ(m.t.form().form.caption(), "   おあいうえお");
    EXPECT_EQ(m.tick(), "   あいうえお");
    EXPECT_EQ(m.tick(), "   あいうえおあいうえおあいうえおあいうえお");

    // A shorter text set mid-cycle: an empty window, and the cycle ends at once.
    m.run(texts::helpTextA());
    for (int i = 0; i < 400; ++i) m.tick();
    m.t.state().MarqueeText = "あいうえお";
    EXPECT_EQ(m.tick(), "   ");
    EXPECT_EQ(m.t.state().MarqueeStep, 0);
    EXPECT_EQ(m.tick(), "   あいうえおあいうえおあいうえおあいうえお");

    // No text at all.
    m.run("");
    EXPECT_EQ(m.tick(), "   ");
    EXPECT_EQ(m.tick(), "   ");
    EXPECT_EQ(m.t.state().MarqueeStep, 0);
}
