/*
 * Holds the state of the window's controls and announces each change. A typical setter brings its
 * value into range, returns if nothing differs, stores it, then calls notify with the property
 * concerned and, for some controls, emits an event such as Change or Click. Because the value is
 * stored first, whoever listens reads the new state. The file, folder and drive lists fill
 * themselves from the IFileSystem they are given, and share the path, pattern and ordering
 * helpers. They are not wired to one another here: code that listens to their events has to pass
 * the folder on.
 */
#include "controls.h"

#include <algorithm>
#include <cmath>

namespace plix {

namespace {

// NaN has to go first: std::clamp would hand it back, and since NaN differs from itself the
// setters would then notify on every call.
float clampExtent(float v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kMaxExtentTwips, kMaxExtentTwips);
}

// ASCII only, inline: the same in every locale, and cheap enough for folders
// of a hundred thousand names.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool wildcardMatch(const char* p, const char* pe, const char* s, const char* se) {
    // Iterative '*' / '?' matcher with one backtrack point.
    const char* star = nullptr;
    // Where in the name matching resumes after the last '*'; each failure moves it on by one, so
    // the star swallows one more character.
    const char* retry = nullptr;
    // With "*.jpg" and "a.b.jpg", the star first takes nothing, then "a"; the dot matches but 'b'
    // is not 'j', so the star grows to "a.b" and the rest fits. Only the latest star is retried,
    // which is enough because an earlier one gains nothing by taking more.
    while (s < se) {
        if (p < pe && (*p == '?' || lower(*p) == lower(*s))) { ++p; ++s; }
        else if (p < pe && *p == '*') { star = p++; retry = s; }
        else if (star) { p = star + 1; s = ++retry; }
        else return false;
    }
    while (p < pe && *p == '*') ++p;
    // The name is used up here, so whatever is left of the pattern after its trailing stars has
    // nothing to match.
    return p == pe;
}

// "/pics//" becomes "/pics", while "/" stays whole because the last character is never removed.
std::string trimSeparators(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// ---------------------------------------------------------------- Control

Control::Control(Kind kind, std::string name, Container* parent, int index)
    : kind_(kind), name_(std::move(name)), index_(index), parent_(parent) {
    // This runs in the base constructor, before the derived control exists, so the parent may keep
    // the pointer but must not use it as its final type yet.
    if (parent_) parent_->adopt(this);
}

void Control::setLeft(float v) { v = clampExtent(v); if (v != left_) { left_ = v; notify(Prop::Geometry); } }
void Control::setTop(float v) { v = clampExtent(v); if (v != top_) { top_ = v; notify(Prop::Geometry); } }
// Sizes stop at zero, whereas left and top may be negative. The comparison follows the clamping,
// so asking again for an out-of-range size does not notify twice.
void Control::setWidth(float v) {
    v = std::max(0.0f, clampExtent(v));
    if (v != width_) { width_ = v; notify(Prop::Geometry); }
}
void Control::setHeight(float v) {
    v = std::max(0.0f, clampExtent(v));
    if (v != height_) { height_ = v; notify(Prop::Geometry); }
}
// Stores all four values before one Geometry notice, so that no listener sees the control half
// moved.
void Control::move(float l, float t, float w, float h) {
    l = clampExtent(l); t = clampExtent(t);
    w = std::max(0.0f, clampExtent(w)); h = std::max(0.0f, clampExtent(h));
    if (l == left_ && t == top_ && w == width_ && h == height_) return;
    left_ = l; top_ = t; width_ = w; height_ = h;
    notify(Prop::Geometry);
}
// Stores without notifying: the callers compare beforehand and send the Geometry notice
// themselves, once.
void Control::setSizeQuiet(float w, float h) {
    width_ = std::max(0.0f, clampExtent(w));
    height_ = std::max(0.0f, clampExtent(h));
}
void Control::setVisible(bool v) { if (v != visible_) { visible_ = v; notify(Prop::Visible); } }
// A control counts as shown only if it and every parent above it are visible; its own flag is left
// alone when a parent is hidden.
bool Control::shownOnScreen() const {
    for (const Control* c = this; c; c = c->parent())
        if (!c->visible()) return false;
    return true;
}

// ---------------------------------------------------------------- Menu, window

// Menu items belong to their menu, not to a container's controls.
MenuItem::MenuItem(std::string name, std::string caption, int shortcutKey, int index)
    : Control(Kind::MenuItem, std::move(name), nullptr, index), caption_(std::move(caption)), shortcut_(shortcutKey) {}

Window::Window(std::string name) : Container(Kind::Window, std::move(name), nullptr) {}

void Window::setCaption(const std::string& text) {
    if (text != caption_) { caption_ = text; notify(Prop::Caption); }
}

// Geometry is announced before Resize, and the size is stored before both. A report of the size
// already held ends here, which also stops an echo of the window's own change.
void Window::toolkitResized(float w, float h) {
    if (w == width() && h == height()) return;
    setSizeQuiet(w, h);
    notify(Prop::Geometry);
    Resize.emit();
}

// ---------------------------------------------------------------- Label

Label::Label(std::string name, Container* parent, const ITextMetrics* metrics)
    : Control(Kind::Label, std::move(name), parent), metrics_(metrics) {}

void Label::setCaption(const std::string& text) {
    if (text == caption_) return;
    caption_ = text;
    // Fitting comes before the Caption notice, so the label already has its new size when
    // listeners hear of the text.
    fitText();
    notify(Prop::Caption);
    Change.emit();
}

void Label::setBackColor(Colour c) { if (c != back_) { back_ = c; notify(Prop::BackColor); } }

// Switching on fits the label at once; switching off keeps the size it last had.
void Label::setAutoSize(bool v) { autoSize_ = v; fitText(); }

void Label::fitText() {
    if (!autoSize_ || !metrics_) return;
    TextSize s = metrics_->measure(caption_, font_, border_);
    if (s.width != width() || s.height != height()) {
        setSizeQuiet(s.width, s.height);
        notify(Prop::Geometry);
    }
}

// ---------------------------------------------------------------- Picture view

void PictureView::setPicture(PicturePtr p) {
    picture_ = std::move(p);
    // The size is settled first, so a listener to the Picture notice sees the final geometry.
    // Under stretch the control keeps its own size.
    if (!stretch_) takeNaturalSize();
    notify(Prop::Picture);
}

void PictureView::setStretch(bool v) {
    bool was = stretch_;
    stretch_ = v;
    if (was != v) notify(Prop::Stretch);
    // Runs even if stretch was already off, so a size set by hand goes back to the picture's own.
    if (!v) takeNaturalSize();
}

void PictureView::takeNaturalSize() {
    if (!picture_) return;
    // A ratio of zero or less counts as 1. A picture 800 pixels wide at ratio 2 takes 400 *
    // kTwipsPerPixel twips.
    const double ratio = picture_->pixelRatio() > 0 ? picture_->pixelRatio() : 1.0;
    float w = static_cast<float>(picture_->width() / ratio * kTwipsPerPixel);
    float h = static_cast<float>(picture_->height() / ratio * kTwipsPerPixel);
    if (w != width() || h != height()) {
        setSizeQuiet(w, h);
        notify(Prop::Geometry);
    }
}

// ---------------------------------------------------------------- Buttons, check box, combo

Button::Button(std::string name, Container* parent, std::string caption, int index)
    : Control(Kind::Button, std::move(name), parent, index), caption_(std::move(caption)) {}

CheckBox::CheckBox(std::string name, Container* parent, std::string caption)
    : Control(Kind::CheckBox, std::move(name), parent), caption_(std::move(caption)) {}

void CheckBox::setValue(int v) {
    // Any non-zero value means checked, so setValue(5) on a checked box changes nothing and raises
    // no Click.
    v = v ? 1 : 0;
    if (v == value_) return;
    value_ = v;
    notify(Prop::Value);
    Click.emit();
}

void ComboBox::setText(const std::string& t) { if (t != text_) { text_ = t; notify(Prop::Text); } }

// Change is raised even when the text is the same, unlike the Text notice; setText raises no
// Change at all.
void ComboBox::userEdit(const std::string& t) {
    bool differs = t != text_;
    text_ = t;
    if (differs) notify(Prop::Text);
    Change.emit();
}

// ---------------------------------------------------------------- Lists

const std::string& ListBox::list(int i) const {
    // Static because a reference is returned: it must outlive the call.
    static const std::string none;
    if (i < 0 || i >= listCount()) return none;
    return items_[static_cast<std::size_t>(i)];
}

void ListBox::setListIndex(int i) {
    // -1 is accepted and clears the selection; choosing the row already selected raises no second
    // Click.
    if (i < -1 || i >= listCount() || i == index_) return;
    index_ = i;
    notify(Prop::ListIndex);
    Click.emit();
}

void ListBox::addItem(const std::string& t, int pos) {
    if (pos < 0 || pos > listCount()) pos = listCount();
    items_.insert(items_.begin() + pos, t);
    // Keeps the same item selected: with row 2 selected, inserting at 1 makes it row 3. With no
    // selection, -1 is below any position and stays.
    if (index_ >= pos) ++index_;
    notify(Prop::Items);
}

void ListBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    // The selection is dropped without a ListIndex notice or a Click, so listeners must take Items
    // to mean this too.
    index_ = -1;
    notify(Prop::Items);
}

FileList::FileList(std::string name, Container* parent, const IFileSystem& fs)
    : ListBox(std::move(name), parent, Kind::FileList), fs_(fs) {}

void FileList::setPath(const std::string& folder) {
    path_ = folder;
    relist();
    notify(Prop::Path);
}

void FileList::setPattern(const std::string& p) {
    pattern_ = p;
    // Before a folder is set the pattern is only stored; setPath then lists with it.
    if (!path_.empty()) relist();
}

void FileList::relist() {
    std::vector<std::string> names;
    // A folder that cannot be listed gives an empty list, not the previous folder's names.
    if (auto entries = fs_.list(path_)) {
        names.reserve(entries->size());
        for (auto& e : *entries)
            if (e.kind == EntryKind::File && !e.hidden && matchesPattern(e.name, pattern_))
                names.push_back(std::move(e.name));
    }
    std::sort(names.begin(), names.end(), naturalLess);
    setItems(std::move(names));
}

// ---------------------------------------------------------------- Folder list

FolderList::FolderList(std::string name, Container* parent, const IFileSystem& fs)
    : Control(Kind::FolderList, std::move(name), parent), fs_(fs), volumes_(fs.volumes()) {
    go(trimSeparators(fs_.workingFolder()));
}

namespace {
// The volume whose root is the longest prefix of the folder.
const Volume* volumeOf(const std::vector<Volume>& vols, const std::string& folder) {
    // With roots "/" and "/media/usb", the folder "/media/usb/pics" belongs to the second, but
    // "/media/usb2" to "/", as the character after the root must be a separator. The result points
    // into the vector passed in and lasts only as long as its elements.
    const Volume* best = nullptr;
    for (auto& v : vols) {
        const std::string& r = v.root;
        bool inside = folder == r ||
                      (folder.size() > r.size() && folder.compare(0, r.size(), r) == 0 &&
                       (r.back() == '/' || folder[r.size()] == '/'));
        if (inside && (!best || r.size() > best->root.size())) best = &v;
    }
    return best;
}
}  // namespace

void FolderList::setPath(const std::string& text) {
    if (text.empty()) return;
    std::string target = trimSeparators(text);
    for (auto& v : volumes_) {
        // After a visit to "/media/usb/pics", the text "/media/usb" leads back to pics. setFolder
        // skips this step and goes to the root itself.
        if (v.root == target) {  // a drive text: that volume's current folder
            auto it = volumeFolder_.find(v.root);
            target = it != volumeFolder_.end() ? it->second : v.root;
            break;
        }
    }
    go(target);
}

void FolderList::setFolder(const std::string& folder) {
    if (!folder.empty()) go(trimSeparators(folder));
}

void FolderList::openRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    go(rows_[static_cast<std::size_t>(row)].path);
}

void FolderList::go(const std::string& folder) {
    // A refused folder leaves path, rows and remembered folders untouched, and raises nothing.
    if (folder.empty() || folder == path_ || !fs_.isFolder(folder)) return;
    path_ = folder;
    if (const Volume* v = volumeOf(volumes_, folder)) volumeFolder_[v->root] = folder;
    // openRow passes a reference to a path inside rows_, which rebuild clears, so `folder` must
    // not be used from here on.
    rebuild();
    notify(Prop::Path);
    Change.emit();
}

void FolderList::rebuild() {
    rows_.clear();
    const Volume* v = volumeOf(volumes_, path_);
    std::string root = v ? v->root : std::string("/");
    // The chain from the volume's root down to the current folder.
    rows_.push_back({root, root, 0, true});
    if (path_ != root) {
        std::size_t pos = root.size();
        while (pos < path_.size()) {
            // Skips the separator after a root such as "/media/usb"; the root "/" already ends in
            // one. For "/home/pics" the rows are "/" at depth 0, "/home" at 1 and "/home/pics" at
            // 2, the current row; subfolders follow at depth 3.
            if (path_[pos] == '/') ++pos;
            std::size_t next = path_.find('/', pos);
            if (next == std::string::npos) next = path_.size();
            rows_.push_back({path_.substr(0, next), path_.substr(pos, next - pos),
                             static_cast<int>(rows_.size()), true});
            pos = next;
        }
    }
    currentRow_ = static_cast<int>(rows_.size()) - 1;
    int depth = static_cast<int>(rows_.size());
    std::vector<std::string> subs;
    // If the folder cannot be listed, the chain of parents still stands, so the user can go back
    // up.
    if (auto entries = fs_.list(path_))
        for (auto& e : *entries)
            if (e.kind == EntryKind::Folder && !e.hidden) subs.push_back(e.name);
    std::sort(subs.begin(), subs.end(), naturalLess);
    for (auto& s : subs) rows_.push_back({joinPath(path_, s), s, depth, false});
}

// ---------------------------------------------------------------- Drive list

DriveList::DriveList(std::string name, Container* parent, const IFileSystem& fs)
    : Control(Kind::DriveList, std::move(name), parent), fs_(fs), volumes_(fs.volumes()) {
    std::string cwd = fs_.workingFolder();
    if (const Volume* v = volumeOf(volumes_, trimSeparators(cwd))) drive_ = v->root;
    else if (!volumes_.empty()) drive_ = volumes_.front().root;
}

bool DriveList::setDrive(const std::string& text) {
    std::string t = trimSeparators(text);
    for (auto& v : volumes_) {
        if (v.root != t) continue;
        if (drive_ != v.root) { drive_ = v.root; notify(Prop::Drive); }
        // Raised even when the drive is unchanged, so choosing it again still reaches the
        // listeners. Returning straight after matters: a handler that calls refresh replaces
        // volumes_, and `v` with it.
        Change.emit();
        return true;
    }
    return false;
}

void DriveList::refresh() {
    volumes_ = fs_.volumes();
    notify(Prop::Items);
}

// ---------------------------------------------------------------- Scroll bar, timer

ScrollBar::ScrollBar(std::string name, Container* parent, bool vertical, int min, int max, int value)
    : Control(vertical ? Kind::VScrollBar : Kind::HScrollBar, std::move(name), parent),
      min_(min), max_(max), value_(std::clamp(value, min, max)) {}

void ScrollBar::setValue(int v) {
    // Needs min_ no greater than max_, as std::clamp does. In a range of 0 to 10, setting 15
    // stores 10, and setting 15 again raises nothing.
    v = std::clamp(v, min_, max_);
    if (v == value_) return;
    value_ = v;
    notify(Prop::Value);
    Change.emit();
}

Timer::Timer(std::string name, Container* parent, IScheduler& scheduler, int intervalMs, bool enabled)
    : Control(Kind::Timer, std::move(name), parent), sched_(scheduler), interval_(intervalMs) {
    setEnabled(enabled);
}

// The scheduled callback holds `this`, so it must be stopped before the timer goes.
Timer::~Timer() { if (running_) sched_.stop(id_); }

void Timer::setInterval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    // A stopped timer only stores the interval, and setEnabled passes it on at the next start.
    if (running_) sched_.setInterval(id_, ms);
    notify(Prop::Interval);
}

void Timer::setEnabled(bool on) {
    if (on == running_) return;
    running_ = on;
    // The callback checks running_ again, so a call arriving after the timer was switched off
    // raises no Tick. id_ has a meaning only while running_ is true.
    if (on) id_ = sched_.start(interval_, [this] { if (running_) Tick.emit(); });
    else sched_.stop(id_);
    notify(Prop::Enabled);
}

// ---------------------------------------------------------------- Text helpers

bool matchesPattern(const std::string& name, const std::string& patternList) {
    // Takes a list such as "*.jpg; *.png", trimming spaces around each piece. Empty pieces are
    // skipped, so an empty list matches no name.
    std::size_t start = 0;
    while (start <= patternList.size()) {
        std::size_t end = patternList.find(';', start);
        if (end == std::string::npos) end = patternList.size();
        std::size_t a = start, b = end;
        while (a < b && patternList[a] == ' ') ++a;
        while (b > a && patternList[b - 1] == ' ') --b;
        if (b > a) {
            const char* p = patternList.data();
            // "*.*" matches every name, with or without a dot, as on a classic file list.
            if (patternList.compare(a, b - a, "*.*") == 0) return true;
            if (wildcardMatch(p + a, p + b, name.data(), name.data() + name.size())) return true;
        }
        start = end + 1;
    }
    return false;
}

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t i0 = i, j0 = j;
            while (i0 < a.size() && a[i0] == '0') ++i0;
            while (j0 < b.size() && b[j0] == '0') ++j0;
            std::size_t i1 = i0, j1 = j0;
            while (i1 < a.size() && isDigit(a[i1])) ++i1;
            while (j1 < b.size() && isDigit(b[j1])) ++j1;
            // With leading zeros skipped, the longer run of digits is the larger number: "img9"
            // comes before "img10". Nothing is converted, so numbers of any length compare without
            // overflow.
            if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0;
            // Both runs have the same length here, so comparing them as text gives their numeric
            // order.
            int c = a.compare(i0, i1 - i0, b, j0, j1 - j0);
            if (c != 0) return c < 0;
            i = i1; j = j1;
            continue;
        }
        char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned, so bytes above 127, as in UTF-8 names, sort after ASCII even where
        // char is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i; ++j;
    }
    // At least one name is used up by now; the one with nothing left goes first, so "pic" precedes
    // "pic2".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // A folder already ending in a separator gets no second one: "/" and "home" give "/home".
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

}  // namespace plix
