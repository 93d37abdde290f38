#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "timed.h"

namespace plix::timed {

namespace {

constexpr std::size_t kWindowChars = 70;
constexpr const char* kGap = "   ";
constexpr std::size_t kRepeats = 4;     // the text is shown as if written four times in a row
constexpr std::size_t kCycleTexts = 3;  // the start wraps after three of them

// The marquee text split into characters (code points), rebuilt only when the
// text changes: byte offset of every character, and the end.
class CharView {
public:
    void update(const std::string& text) {
        if (built_ && text == text_) return;
        text_ = text;
        built_ = true;
        starts_.clear();
        for (std::size_t i = 0; i < text_.size(); ++i)
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) starts_.push_back(i);
        starts_.push_back(text_.size());
    }
    std::size_t length() const { return starts_.size() - 1; }
    // Appends characters [from, from + count) of the text, within one copy.
    void append(std::string& out, std::size_t from, std::size_t count) const {
        out.append(text_, starts_[from], starts_[from + count] - starts_[from]);
    }

private:
    std::string text_;
    std::vector<std::size_t> starts_{0};
    bool built_ = false;
};

// Kept by the text itself, so it serves any viewer; the ticks run on one thread.
CharView& charView() {
    static CharView view;
    return view;
}

}  // namespace

void timer2Tick(Viewer& v) {
    Form1& f = v.form;
    ViewerState& s = v.state;
    s.MarqueeStep += 1;

    CharView& text = charView();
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
            text.append(caption, inCopy, take);
            pos += take;
            left -= take;
        }
        f.form.setCaption(caption);
    }

    if (s.MarqueeStep - 1 >= static_cast<float>(length * kCycleTexts)) s.MarqueeStep = 0;
}

}  // namespace plix::timed
