/*
 * Carries out the setters, list filling, folder walking and name matching behind the controls. A
 * setter stores its value in a property, whose answer tells whether the value really changed, and
 * events are raised after the new state is in place, so a handler reads current values. Moves in
 * the folder list come together in go, which asks for a read; arrive then takes the answer,
 * rebuilds the rows and raises Change or Started. File names pass from the folder's entries
 * through the hidden-file filter, the pattern test and the natural sort before they become list
 * items. Timers and volume reads reach outside through the scheduler and the file queries.
 */
#include "controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix {

namespace {

// ASCII only, inline: the same in every locale, and cheap enough for folders
// of a hundred thousand names.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Both texts are half-open ranges, so a piece of a longer pattern list can be tested without
// copying it. With "*.jpg" and "a.b.jpg", the first dot matches but 'j' fails against 'b'; the
// star then takes in more of the name until the last dot fits.
bool wildcardMatch(const char* p, const char* pe, const char* s, const char* se) {
    // Iterative '*' / '?' matcher with one backtrack point.
    const char* star = nullptr;
    // Where the name is tried again after a mismatch. Remembering the latest star is enough, since
    // it can take in whatever an earlier one would have given up.
    const char* retry = nullptr;
    while (s < se) {
        if (p < pe && (*p == '?' || lower(*p) == lower(*s))) { ++p; ++s; }
        else if (p < pe && *p == '*') { star = p++; retry = s; }
        else if (star) { p = star + 1; s = ++retry; }
        else return false;
    }
    while (p < pe && *p == '*') ++p;
    // The name is used up here, so the match holds if nothing but stars was left of the pattern.
    return p == pe;
}

// Zero stands first on purpose: std::max gives back its first argument when the comparison fails,
// so a value that is not a number would come out as 0.
float clampSize(float v) { return std::max(0.0f, clampExtent(v)); }

}  // namespace

// ---------------------------------------------------------------- Control

Control::Control(Kind kind, std::string name, Container* parent, int index)
    : kind_(kind), name_(std::move(name)), index_(index), parent_(parent) {
    // A held change is dropped here, not queued; whoever holds must work out afterwards what to
    // tell. The handler keeps this control's address, which stays right because controls cannot be
    // copied.
    placed_.connect([this](Prop p) {
        if (!placeHeld_) changed.emit(p);
    });
    // The parent keeps a bare pointer and does not own the control, so the control has to live for
    // as long as the container's children are walked.
    if (parent_) parent_->adopt(this);
}

void Control::setLeft(float v) { move(v, top(), width(), height()); }
void Control::setTop(float v) { move(left(), v, width(), height()); }
void Control::setWidth(float v) { move(left(), top(), v, height()); }
void Control::setHeight(float v) { move(left(), top(), width(), v); }
// All four values go in as one, so a move is told as a single Geometry change. Left and top may be
// negative; width and height may not.
void Control::move(float l, float t, float w, float h) {
    bounds_.set({clampExtent(l), clampExtent(t), clampSize(w), clampSize(h)});
}
bool Control::setSize(float w, float h) { return bounds_.set({left(), top(), clampSize(w), clampSize(h)}); }
void Control::setVisible(bool v) { visible_.set(v); }

// Depth first, in the order of definition, and the first match wins. Name and index must both fit,
// so a member of a control array is not found with the default index of -1.
const Control* controlNamed(const Container& container, std::string_view name, int index) {
    if (container.name() == name && container.index() == index) return &container;
    for (const Control* child : container.children()) {
        if (child->name() == name && child->index() == index) return child;
        if (const auto* inner = dynamic_cast<const Container*>(child))
            if (const Control* found = controlNamed(*inner, name, index)) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------- Menu, window

// Menu items belong to their menu, not to a container's controls.
MenuItem::MenuItem(std::string name, std::string caption, int shortcutKey, int index)
    : Control(Kind::MenuItem, std::move(name), nullptr, index), caption_(std::move(caption)), shortcut_(shortcutKey) {}

Window::Window(std::string name) : Container(Kind::Window, std::move(name), nullptr) {}

void Window::toolkitResized(float w, float h) {
    // A size reported again unchanged raises nothing, so the Resize handlers do not run for it.
    if (setSize(w, h)) Resize.emit();
}

void Window::toolkitPixelRatio(double ratio) {
    if (!(ratio > 0) || ratio == pixelRatio_) return;  // (not a number, too, is no ratio)
    pixelRatio_ = ratio;
    PixelRatioChange.emit();
}

// ---------------------------------------------------------------- Label

Label::Label(std::string name, Container* parent, const ITextMetrics* metrics)
    : Control(Kind::Label, std::move(name), parent), metrics_(metrics) {}

void Label::setCaption(const std::string& text) {
    // The same text stops here. Otherwise the label is fitted before Change, so a handler that
    // places things by the label's size sees the new one.
    if (!caption_.set(text)) return;
    fitText();
    Change.emit();
}

void Label::setAutoSize(bool v) { autoSize_ = v; fitText(); }

void Label::fitText() {
    // Turning self-sizing off leaves the label at the size it last had.
    if (!autoSize_ || !metrics_) return;
    TextSize s = metrics_->measure(caption_.get(), font_.get(), border_.get());
    setSize(s.width, s.height);
}

// ---------------------------------------------------------------- Picture view

void PictureView::setPicture(PicturePtr p) {
    if (!stretch_.get()) takeNaturalSize(p);  // the new size first, as the widget draws into it
    picture_.set(std::move(p));
}

void PictureView::setStretch(bool v) {
    stretch_.set(v);
    if (!v) takeNaturalSize(picture_.get());
}

PictureView::Hold::Hold(PictureView& view) : view_(view) {
    // An inner hold is just counted; what the widget last heard is recorded by the outermost one.
    if (view_.holds_++ > 0) return;
    view_.placeHeld_ = true;
    view_.heardPicture_ = view_.picture();
    view_.heardBounds_ = {view_.left(), view_.top(), view_.width(), view_.height()};
    view_.heardStretch_ = view_.stretch();
}

PictureView::Hold::~Hold() {
    if (--view_.holds_ > 0) return;
    view_.placeHeld_ = false;
    PictureView& v = view_;
    // Taken out before anything is emitted, because a handler may begin a new hold, which writes
    // this member again. A picture that was replaced and then put back compares equal and is not
    // told.
    const PicturePtr heard = std::move(v.heardPicture_);
    v.heardPicture_.reset();
    // The widget takes all three whichever it hears of first.
    if (Bounds{v.left(), v.top(), v.width(), v.height()} != v.heardBounds_) v.changed.emit(Prop::Geometry);
    if (v.stretch() != v.heardStretch_) v.changed.emit(Prop::Stretch);
    if (v.picture() != heard) v.changed.emit(Prop::Picture);
}

// Its pixels as the screen shows them: `pixelRatio` of them make one logical
// pixel (a ratio not above 0 is taken as 1).
void PictureView::takeNaturalSize(const PicturePtr& p) {
    // Without a picture the view keeps the size it has.
    if (!p) return;
    setSize(naturalTwips(p->width(), p->pixelRatio()), naturalTwips(p->height(), p->pixelRatio()));
}

// ---------------------------------------------------------------- Buttons, check box, combo

Button::Button(std::string name, Container* parent, std::string caption, int index)
    : Control(Kind::Button, std::move(name), parent, index), caption_(std::move(caption)) {}

CheckBox::CheckBox(std::string name, Container* parent, std::string caption)
    : Control(Kind::CheckBox, std::move(name), parent), caption_(std::move(caption)) {}

void CheckBox::setValue(int v) {
    // Any value but 0 counts as 1, so setting 5 on a ticked box raises no Click.
    if (value_.set(v ? 1 : 0)) Click.emit();
}

void ComboBox::userEdit(const std::string& t) {
    text_.set(t);
    Change.emit();
}

// ---------------------------------------------------------------- Lists

const std::string& ListBox::list(int i) const {
    // A lasting empty text to refer to, since the result is a reference. The text of a list with
    // nothing selected comes from here, its index being -1.
    static const std::string none;
    if (i < 0 || i >= listCount()) return none;
    return items_.get()[static_cast<std::size_t>(i)];
}

void ListBox::setListIndex(int i) {
    // -1 is allowed and clears the selection. That too raises Click when an entry was selected, so
    // handlers must cope with an index of -1.
    if (i < -1 || i >= listCount()) return;
    if (index_.set(i)) Click.emit();
}

void ListBox::choose(int i) {
    if (i < 0 || i >= listCount()) return;
    index_.set(i);
    Click.emit();
}

void ListBox::addItem(const std::string& t, int pos) {
    if (pos < 0 || pos > listCount()) pos = listCount();
    items_.edit([&](auto& items) { items.insert(items.begin() + pos, t); });
    // With entry 2 selected, an insert at 1 makes it 3, while an insert at 3 leaves it at 2. No
    // Click follows, and with nothing selected -1 stays below every position.
    if (index_.get() >= pos) index_.set(index_.get() + 1);  // the same entry stays selected
}

void ListBox::setItems(std::vector<std::string> items) {
    // The selection goes first, so the widget never hears of shorter items while the index still
    // points past their end. No Click is raised.
    index_.set(-1);
    items_.set(std::move(items));
}

namespace {
std::vector<std::string> sortedMatches(const std::vector<std::string>& names, const std::string& pattern) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names)
        if (matchesPattern(name, pattern)) out.push_back(name);
    // std::sort needs a strict ordering, so a change to naturalLess must keep it one.
    std::sort(out.begin(), out.end(), naturalLess);
    return out;
}

std::vector<std::string> visibleFiles(const std::optional<std::vector<DirEntry>>& entries) {
    std::vector<std::string> names;
    if (!entries) return names;
    names.reserve(entries->size());
    for (const DirEntry& e : *entries)
        if (e.kind == EntryKind::File && !e.hidden) names.push_back(e.name);
    return names;
}
}  // namespace

// Touches no control, so a folder change can prepare its listing while the old entries are still
// on show.
FileListing FileList::listingOf(const std::string& folder, const std::optional<std::vector<DirEntry>>& entries,
                                const std::string& pattern) {
    FileListing l{folder, visibleFiles(entries), {}};
    l.listed = sortedMatches(l.files, pattern);
    return l;
}

void FileList::setListing(FileListing listing) {
    // The path is set before the items, so whoever hears of the new items finds the folder they
    // belong to.
    path_.set(listing.folder);
    files_ = std::move(listing.files);
    setItems(std::move(listing.listed));
}

void FileList::setPattern(const std::string& p) {
    pattern_ = p;
    // Lists from the names kept with the folder, without reading it again, and clears the
    // selection. Before a folder has been taken, the pattern is just remembered.
    if (!path_.get().empty()) setItems(sortedMatches(files_, pattern_));
}

// ---------------------------------------------------------------- Folder list

FolderList::FolderList(std::string name, Container* parent, IFileQueries& files)
    : Control(Kind::FolderList, std::move(name), parent), reading_(files) {}

namespace {
// The volume whose root is the longest prefix of the folder.
const Volume* volumeOf(const std::vector<Volume>& vols, const std::string& folder) {
    const Volume* best = nullptr;
    for (auto& v : vols) {
        const std::string& r = v.root;
        // The prefix must end at a path boundary: with the roots "/" and "/media/usb", the folder
        // "/media/usb/a" belongs to the second, but "/media/usb2" to "/". The result points into
        // the given volumes and lasts no longer than they do.
        bool inside = folder == r ||
                      (folder.size() > r.size() && folder.compare(0, r.size(), r) == 0 &&
                       (r.back() == '/' || folder[r.size()] == '/'));
        if (inside && (!best || r.size() > best->root.size())) best = &v;
    }
    return best;
}
}  // namespace

// A folder asked for before the starting place came (a restore at a fresh
// start, the starting place slow on a share) keeps its place: the start's
// folder would drop its read, or take the place of the folder it brought,
// and leave the ordered list unfilled.
void FolderList::start(std::vector<Volume> volumes, const std::string& folder) {
    volumes_ = std::move(volumes);
    if (requests_ != 0) return;
    // A quiet move is not counted in the requests and ends in Started.
    if (!folder.empty()) go(trimTrailingSlashes(folder), true);
}

void FolderList::setPath(const std::string& text) {
    if (text.empty()) return;
    std::string target = trimTrailingSlashes(text);
    for (auto& v : volumes_) {
        if (v.root == target) {  // a drive text: that volume's current folder
            // After a visit to "/media/usb/pics", the drive text "/media/usb" leads back there. If
            // that folder has gone since, the read finds no folder and nothing changes.
            auto it = volumeFolder_.find(v.root);
            target = it != volumeFolder_.end() ? it->second : v.root;
            break;
        }
    }
    go(target);
}

void FolderList::setFolder(const std::string& folder) {
    if (!folder.empty()) go(trimTrailingSlashes(folder));
}

void FolderList::openRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    go(rows_[static_cast<std::size_t>(row)].path);
}

// The folder is read first; it becomes the path when it turns out to be one.
// Going back to the path on show, or on to another folder, drops the read
// under way.
void FolderList::go(std::string folder, bool quietly) {
    if (folder.empty()) return;
    // Counted before the early returns, so even asking for the folder on show makes a saved
    // position still being read give way.
    if (!quietly) ++requests_;
    if (reading_.waiting() && folder == target_) return;  // on its way already
    reading_.drop();
    if (folder != path_.get()) {
        target_ = folder;
        reading_.ask<FolderListing>(
            [&folder](IFileQueries& files, IFileQueries::Answer<FolderListing> done) { return files.readFolder(folder, std::move(done)); },
            [this, folder, quietly](FolderListing listing) { arrive(folder, std::move(listing), quietly); });
    }
    // Asked of the read, not assumed: the answer may have come inside the call, and going back to
    // the path on show starts no read.
    setBusy(reading_.waiting());
}

void FolderList::arrive(const std::string& folder, FolderListing listing, bool quietly) {
    setBusy(false);
    // The path, the rows and the volume's remembered folder stay as they were.
    if (!listing.folder) return;
    if (const Volume* v = volumeOf(volumes_, folder)) volumeFolder_[v->root] = folder;
    rebuild(folder, listing.entries);  // the rows first: the widget shows them when it hears of the path
    // The entries must be in place before the path is told and Change raised, because the Change
    // handler lists the files from them.
    entries_ = std::move(listing.entries);
    path_.set(folder);
    if (quietly) Started.emit();
    else Change.emit();
}

// For "/a/b" under the root "/", the rows are "/", "/a" and "/a/b" at depths 0, 1 and 2, then the
// subfolders at depth 3.
void FolderList::rebuild(const std::string& folder, const std::optional<std::vector<DirEntry>>& entries) {
    rows_.clear();
    const Volume* v = volumeOf(volumes_, folder);
    std::string root = v ? v->root : std::string("/");
    // The chain from the volume's root down to the current folder.
    rows_.push_back({root, root, 0, true});
    if (folder != root) {
        std::size_t pos = root.size();
        while (pos < folder.size()) {
            // A root such as "/media/usb" leaves the position on a slash, while the root "/"
            // leaves it just after one; this serves both.
            if (folder[pos] == '/') ++pos;
            std::size_t next = folder.find('/', pos);
            if (next == std::string::npos) next = folder.size();
            rows_.push_back({folder.substr(0, next), folder.substr(pos, next - pos),
                             static_cast<int>(rows_.size()), true});
            pos = next;
        }
    }
    currentRow_ = static_cast<int>(rows_.size()) - 1;
    // Fixed before the subfolders are added, so they all share one depth.
    int depth = static_cast<int>(rows_.size());
    std::vector<std::string> subs;
    if (entries)
        for (auto& e : *entries)
            if (e.kind == EntryKind::Folder && !e.hidden) subs.push_back(e.name);
    std::sort(subs.begin(), subs.end(), naturalLess);
    for (auto& s : subs) rows_.push_back({joinPath(folder, s), s, depth, false});
}

// ---------------------------------------------------------------- Drive list

DriveList::DriveList(std::string name, Container* parent, IFileQueries& files)
    : Control(Kind::DriveList, std::move(name), parent), refreshing_(files) {}

void DriveList::start(std::vector<Volume> volumes, const std::string& workingFolder) {
    volumes_.set(std::move(volumes));
    const std::vector<Volume>& vols = volumes_.get();
    // The volume holding the working folder, or else the first one; without volumes the drive
    // stays as it was.
    if (const Volume* v = volumeOf(vols, trimTrailingSlashes(workingFolder))) drive_.set(v->root);
    else if (!vols.empty()) drive_.set(vols.front().root);
}

bool DriveList::setDrive(const std::string& text) {
    std::string t = trimTrailingSlashes(text);
    for (auto& v : volumes_.get()) {
        if (v.root != t) continue;
        drive_.set(v.root);
        // Raised even for the drive already set, so choosing it again still sends the folder list
        // there. The loop is left straight afterwards, as a handler could replace the volumes it
        // walks.
        Change.emit();
        return true;
    }
    return false;
}

void DriveList::refresh() {
    refreshing_.ask<std::vector<Volume>>(
        [](IFileQueries& files, IFileQueries::Answer<std::vector<Volume>> done) { return files.volumes(std::move(done)); },
        [this](std::vector<Volume> v) { volumes_.set(std::move(v)); });
}

// ---------------------------------------------------------------- Scroll bar, timer

ScrollBar::ScrollBar(std::string name, Container* parent, bool vertical, int min, int max, int value)
    : Control(vertical ? Kind::VScrollBar : Kind::HScrollBar, std::move(name), parent),
      min_(min), max_(max), value_(changed, std::clamp(value, min, max)) {}

void ScrollBar::setValue(int v) {
    // With a maximum of 150, setting 160 on a bar already at 150 changes nothing and raises no
    // Change.
    if (value_.set(std::clamp(v, min_, max_))) Change.emit();
}

Timer::Timer(std::string name, Container* parent, IScheduler& scheduler, int intervalMs, bool enabled)
    : Control(Kind::Timer, std::move(name), parent), sched_(scheduler), interval_(changed, intervalMs) {
    setEnabled(enabled);
}

// The scheduler's callback holds this timer's address, so it has to be stopped before the timer
// goes.
Timer::~Timer() { if (running_.get()) sched_.stop(id_); }

void Timer::setInterval(int ms) {
    // On a stopped timer the interval is just kept, and used at the next start.
    if (interval_.set(ms) && running_.get()) sched_.setInterval(id_, ms);
}

void Timer::setEnabled(bool on) {
    // Without this, switching on twice would start a second countdown and lose the id of the
    // first.
    if (!running_.set(on)) return;
    if (on) id_ = sched_.start(interval_.get(), [this] { if (running_.get()) Tick.emit(); });
    else sched_.stop(id_);
}

// ---------------------------------------------------------------- Text helpers

bool matchesPattern(const std::string& name, const std::string& patternList) {
    std::size_t start = 0;
    // For "*.bmp; *.jpg" the first piece ends at 5 and the second starts at 6, its space trimmed
    // away. Empty pieces are skipped, so an empty list matches nothing.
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

// Digit runs are compared as numbers without being converted, so their length cannot overflow
// anything. "img2" comes before "img10" because one digit is fewer than two; "007" and "7" count
// as equal and the comparison goes on behind them.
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
            if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0;
            // The runs are equally long without their leading zeros, so comparing them as text
            // orders them by value.
            int c = a.compare(i0, i1 - i0, b, j0, j1 - j0);
            if (c != 0) return c < 0;
            i = i1; j = j1;
            continue;
        }
        char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned, so bytes beyond ASCII sort after it whether or not the platform's
        // char is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i; ++j;
    }
    // At least one name is used up here, so the shorter rest goes first: "img" before "img1".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

}  // namespace plix
