#include <algorithm>
#include <cstddef>
#include <string>

#include "timed.h"

namespace plix::timed {

namespace {

constexpr std::size_t kWindowChars = 70;
constexpr const char* kGap = "   ";
constexpr std::size_t kRepeats = 4;     // the text is shown as if written four times in a row
constexpr std::size_t kCycleTexts = 3;  // the start wraps after three of them

}  // namespace

void timer2Tick(Viewer& v) {
    Form1& f = v.form;
    ViewerState& s = v.state;
    s.MarqueeStep += 1;

    utf8::IndexedText& text = s.MarqueeChars;
    text.update(s.MarqueeText);
    const std::size_t length = text.length();

    const std::string* name = nullptr;
    if (f.jun.value() == 0) name = &f.File1.fileName();
    else if (f.jun.value() == 1) name = &f.FILE2.text();

    if (name) {
        std::string caption = *name + kGap;
        // From position MarqueeStep (counting from 1) of the text written four
        // times, for 70 characters or up to its end.
        const std::size_t total = length * kRepeats;
        std::size_t pos = 0, left = 0;
        if (s.MarqueeStep >= 1 && s.MarqueeStep - 1 < static_cast<float>(total)) {
            pos = static_cast<std::size_t>(s.MarqueeStep) - 1;
            left = std::min(kWindowChars, total - pos);
        }
        while (left > 0) {
            std::size_t inCopy = pos % length;
            std::size_t take = std::min(left, length - inCopy);
            caption += text.characters(inCopy, take);
            pos += take;
            left -= take;
        }
        f.form.setCaption(caption);
    }

    if (s.MarqueeStep - 1 >= static_cast<float>(length * kCycleTexts)) s.MarqueeStep = 0;
}

}  // namespace plix::timed
