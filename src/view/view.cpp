#include "view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "form/design.h"
#include "resources/texts.h"
#include "timed/timed.h"

namespace plix::view {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How the window shows the picture it opens now: at the zoom in force, where
// the pan bars put it.
Viewport viewportOf(const Form1& f) {
    return {f.AHO.value() == 1, zoomFactor(f.Combo1.text()), f.HScroll1.value(), f.VScroll1.value(), f.form.width(),
            f.form.height()};
}

// The steps of the open that need the picture: Image1 takes it, or the
// placeholder when the file holds none, at its natural size in the corner;
// the frames after it follow when it has several.
void putPicture(Viewer& v, PicturePtr picture, const std::string& path) {
    PictureView& img = v.form.Image1;
    img.setPicture(picture ? picture : v.pictures.placeholder);
    img.setTop(0);
    img.setLeft(0);
    v.shown.play(std::move(picture), path);
}

void showPicture(Viewer& v, PicturePtr picture, const std::string& path);

// More of the picture on show has come, of its size: it takes the place of
// the one shown, where it is, as large. A copy asked for while the picture
// was partial is made of the whole, once it is there.
void refinePicture(Viewer& v, PicturePtr picture) {
    v.form.Image1.setPicture(picture);
    v.shown.refined(picture);
}

// The picture of the open under way has come (or cannot be shown), or more of it.
void pictureArrived(Viewer& v, const std::string& path, PicturePtr picture, bool refined) {
    if (refined && picture) {
        refinePicture(v, std::move(picture));
        return;
    }
    showPicture(v, std::move(picture), path);
}

// The files to decode ahead around the entry at index of the ordered list,
// nearest first: the next one in the direction of travel, the one behind,
// and one more ahead. While the slideshow runs the list wraps round, as it does.
std::vector<std::string> neighbours(Viewer& v, int index, bool picked) {
    const ListBox& list = v.form.FILE2;
    const int count = list.listCount();
    if (index < 0 || index >= count) {
        v.shown.offList();
        return {};
    }
    const int d = v.shown.travelTo(list, index, picked);
    const bool wraps = v.form.Timer4.enabled();
    std::vector<std::string> ahead;
    for (int i : {index + d, index - d, index + 2 * d}) {
        if (wraps) i = (i % count + count) % count;
        if (i < 0 || i >= count || i == index) continue;
        std::string path = joinPath(v.state.CurFolder, list.list(i));
        if (std::find(ahead.begin(), ahead.end(), path) == ahead.end()) ahead.push_back(std::move(path));
    }
    return ahead;
}

// Where the name stands in the ordered list: its selection when that is the
// name, else the first entry of that name; -1 when it is not listed.
int orderedIndex(const ListBox& list, const std::string& name) {
    if (list.listIndex() >= 0 && list.text() == name) return list.listIndex();
    const auto& items = list.items();
    auto it = std::find(items.begin(), items.end(), name);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Where the next step through the ordered list starts from: what is read
// ahead lies around it. An entry of the ordered list opened is that place; a
// picture opened from the plain file list (the slideshow's start, on the way
// of a step) leaves it at the ordered list's selection when it has one.
int aheadFrom(const Form1& f, const std::string& name, bool fromOrdered) {
    if (!fromOrdered && f.FILE2.listIndex() >= 0) return f.FILE2.listIndex();
    return orderedIndex(f.FILE2, name);
}

// The steps both open operations share once the name is known. What does not
// need the picture happens at once; the rest when the picture is at hand:
// here, in this order, when it is ready, or when it arrives, the picture on
// show staying until then. A picture ready goes on show first, the names
// after it, so that nothing stands between the key and its frame.
void open(Viewer& v, std::string name, const std::string& marqueeText, const ListBox& counted) {
    const bool fromOrdered = &counted == &v.form.FILE2;
    Form1& f = v.form;
    v.state.CurFolder = folderOfPath(f.File1.path());
    v.state.CurName = std::move(name);
    const std::string path = joinPath(v.state.CurFolder, v.state.CurName);
    const PictureStore::Opened opened =
        v.shown.open(path, neighbours(v, aheadFrom(f, v.state.CurName, fromOrdered), fromOrdered), viewportOf(f),
                     [&v, path](PicturePtr picture, bool refined) { pictureArrived(v, path, std::move(picture), refined); });
    if (opened.ready) showPicture(v, opened.picture, path);
    f.Label1.setCaption(v.state.CurName);
    f.Image1.setAccessibleName(v.state.CurName);
    f.form.setAccessibleName(texts::windowName(v.state.CurName));
    v.state.MarqueeText = marqueeText;
    timed::showBadge(v, oneBasedCounter(counted));
}

}  // namespace

double zoomFactor(const std::string& text) {
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    const bool negative = i < n && text[i] == '-';
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) { ++i; ++digits; }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) { ++i; ++digits; }
    }
    if (digits == 0 || negative) return 0;
    // An exponent continues the number only when a digit follows it.
    bool negativeExponent = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool minus = j < n && text[j] == '-';
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) ++j;
            i = j;
            negativeExponent = minus;
        }
    }
    double value = 0;
    auto result = std::from_chars(text.data() + mantissa, text.data() + i, value);
    if (result.ec == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::max();
    else if (result.ec != std::errc())
        return 0;
    value /= 100.0;
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

namespace {

// The size and ranges as the viewport works them out (stretched by the zoom,
// clamped to what the toolkit can place keeping the proportions), so that
// the part a decoder hands over first is the part this shows. The zoom
// hides the folder panel; a new ratio leaves it as it is.
void layOut(Viewer& v, bool hidePanel) {
    Form1& f = v.form;
    PictureView& img = f.Image1;
    {
        const PictureView::Hold placing(img);  // the picture is shown once, laid out
        img.setStretch(false);  // natural size
        const ViewPlace place = viewportOf(f).layOutPicture(img.width(), img.height());
        if (f.AHO.value() == 1) {
            img.setStretch(true);
            img.setWidth(place.width);
            img.setHeight(place.height);
        }
        v.state.PanRangeY = place.rangeY;
        v.state.PanRangeX = place.rangeX;
        placePicture(v);
    }
    if (hidePanel) f.Picture1.setVisible(false);
}

// The picture of an open (or the placeholder) goes to the screen once, laid
// out where the zoom and the pan bars put it; the folder panel then hides.
void showPicture(Viewer& v, PicturePtr picture, const std::string& path) {
    {
        const PictureView::Hold placing(v.form.Image1);
        putPicture(v, std::move(picture), path);
        layOut(v, false);
    }
    v.form.Picture1.setVisible(false);
}

}  // namespace

void applyZoom(Viewer& v) { layOut(v, true); }

// The window went to a screen of another density, or its screen's scale
// changed: the pictures decoded from now on take the new ratio, each of
// their pixels on one of the screen's. The picture on show keeps its pixels
// and takes the new ratio (the file's first part alone is decoded again),
// and is laid out again at its new natural size; nothing is decoded again
// that stays right. The built-in pictures scale with the window's design.
void pixelRatioChange(Viewer& v) {
    const double ratio = v.form.form.pixelRatio();
    v.services.decoder.setPixelRatio(ratio);
    PictureView& img = v.form.Image1;
    const PicturePtr before = img.picture();
    const PicturePtr held = v.shown.held();
    const BuiltInPictures& b = v.pictures;
    const PictureView::Hold placing(img);  // at its new ratio, shown once laid out
    const bool fromFile = before && before != b.startup && before != b.placeholder && before != b.banner && before != b.icon;
    // A part on show stays, at the new ratio, until the one decoded again
    // comes: the store may hand that over at once.
    if (fromFile && before != held) img.setPicture(withPixelRatio(before, ratio));
    v.shown.setPixelRatio(ratio);
    if (fromFile && before == held && img.picture() == before) {
        const PicturePtr now = v.shown.held();  // the store's own, at the new ratio
        img.setPicture(now ? now : withPixelRatio(before, ratio));
    }
    if (fromFile) layOut(v, false);
}

void formResize(Viewer& v) {
    Form1& f = v.form;
    v.state.PanRangeY = panRange(f.Image1.height(), f.form.height());
    v.state.PanRangeX = panRange(f.Image1.width(), f.form.width());
    f.Picture1.setVisible(true);
}

void hScroll1Change(Viewer& v) { placePictureLeft(v); }
void vScroll1Change(Viewer& v) { placePictureTop(v); }

void command1Click(Viewer& v) {
    Form1& f = v.form;
    const PictureView::Hold placing(f.Image1);  // moved once, to where it starts
    f.HScroll1.setValue(0);
    f.VScroll1.setValue(0);
    f.Image1.setTop(0);
    f.Image1.setLeft(static_cast<float>(design::placeOf("Image1").left));  // beside the folder panel
    f.Picture1.setVisible(true);
}

void combo1Change(Viewer& v) { applyZoom(v); }

void file1Click(Viewer& v) {
    const FileList& list = v.form.File1;
    if (list.listIndex() < 0) return;  // nothing selected: nothing to open
    open(v, list.fileName(), texts::helpTextA(), list);
}

void file2Click(Viewer& v) {
    const ListBox& list = v.form.FILE2;
    if (list.listIndex() < 0) return;
    open(v, list.list(list.listIndex()), texts::helpTextB(), list);
}

}  // namespace plix::view
