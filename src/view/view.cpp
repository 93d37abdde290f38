#include "view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "form/design.h"
#include "resources/texts.h"
#include "timed/timed.h"

namespace plix::view {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A pan range: how far the picture reaches beyond the window, never below 0.
float panRange(double extent, float windowExtent) {
    double r = extent - static_cast<double>(windowExtent);
    return r > 0 ? static_cast<float>(r) : 0.0f;
}

// Puts the decoded picture into Image1, or the placeholder when it cannot be
// decoded. The picture on show is used again when its file has not changed.
void showFile(Viewer& v, const std::string& path) {
    const std::optional<FileTime> time = v.services.files.modifiedTime(path);
    if (time && v.shown.path == path && v.shown.time == *time) {
        if (PicturePtr same = v.shown.picture.lock(); same && same == v.form.Image1.picture()) {
            v.form.Image1.setPicture(std::move(same));
            return;
        }
    }
    DecodeResult r = v.services.decoder.decodeFile(path);
    const bool loaded = r.state == DecodeState::Loaded && r.picture;
    v.shown = loaded && time ? DecodedFile{path, *time, r.picture} : DecodedFile{};
    v.form.Image1.setPicture(loaded ? std::move(r.picture) : v.pictures.placeholder);
}

// The steps both open operations share once the name is known.
void open(Viewer& v, std::string name, const std::string& marqueeText, const ListBox& counted) {
    Form1& f = v.form;
    v.state.CurFolder = folderOfPath(f.File1.path());
    v.state.CurName = std::move(name);
    f.Label1.setCaption(v.state.CurName);
    showFile(v, joinPath(v.state.CurFolder, v.state.CurName));
    f.Image1.setTop(0);
    f.Image1.setLeft(0);
    v.state.MarqueeText = marqueeText;
    timed::showBadge(v, oneBasedCounter(counted));
    applyZoom(v);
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

void applyZoom(Viewer& v) {
    Form1& f = v.form;
    PictureView& img = f.Image1;
    img.setStretch(false);  // natural size
    if (f.AHO.value() == 1) {
        img.setStretch(true);
        double factor = zoomFactor(f.Combo1.text());
        // The largest factor the toolkit can place, keeping the proportions.
        double largest = std::max(img.width(), img.height());
        if (largest > 0 && factor * largest > static_cast<double>(kMaxExtentTwips))
            factor = static_cast<double>(kMaxExtentTwips) / largest;
        img.setWidth(static_cast<float>(factor * img.width()));
        img.setHeight(static_cast<float>(factor * img.height()));
    }
    v.state.PanRangeY = panRange(1.5 * img.height(), f.form.height());
    v.state.PanRangeX = panRange(1.5 * img.width(), f.form.width());
    f.Picture1.setVisible(false);
    placePicture(v);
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
    f.HScroll1.setValue(0);
    f.VScroll1.setValue(0);
    f.Image1.setTop(0);
    f.Image1.setLeft(static_cast<float>(design::Image1.left));  // beside the folder panel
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
