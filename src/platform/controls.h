#pragma once
// The control model: every kind of control the viewer's window is built from,
// in plain C++. Setters change a property, tell the bound widget through
// `changed` (only when the value really changes) and raise the control's own
// events synchronously, inside the setter.
//
// Geometry is in twips (15 to a pixel at 96 dpi), relative to the container.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filesystem.h"
#include "picture.h"
#include "scheduler.h"
#include "services.h"
#include "signal.h"

namespace plix {

constexpr float kTwipsPerPixel = 15.0f;
// The largest extent or offset a control can be placed at (2^24 pixels).
constexpr float kMaxExtentTwips = 16777216.0f * kTwipsPerPixel;

enum class Kind {
    Window, Panel, Label, PictureView, Button, CheckBox, ComboBox, List,
    FileList, FolderList, DriveList, HScrollBar, VScrollBar, Timer, MenuItem
};

// Which property changed, for the widget binding.
enum class Prop {
    Geometry, Visible, Caption, BackColor, Picture, Stretch, Value, Text,
    Items, ListIndex, Path, Drive, Range, Enabled, Interval
};

// Colours are 0x00BBGGRR.
using Colour = std::uint32_t;
constexpr Colour rgb(int r, int g, int b) {
    return static_cast<Colour>((b & 255) << 16 | (g & 255) << 8 | (r & 255));
}

class Container;

class Control {
public:
    Control(Kind kind, std::string name, Container* parent, int index = -1);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    int index() const { return index_; }  // place in a control array, -1 if none
    Container* parent() const { return parent_; }

    float left() const { return left_; }
    float top() const { return top_; }
    float width() const { return width_; }
    float height() const { return height_; }
    void setLeft(float v);
    void setTop(float v);
    void setWidth(float v);
    void setHeight(float v);
    void move(float left, float top, float width, float height);

    bool visible() const { return visible_; }
    void setVisible(bool v);
    // Shown and every container above it shown.
    bool shownOnScreen() const;

    Signal<Prop> changed;  // for the bound widget

protected:
    void notify(Prop p) { changed.emit(p); }
    void setSizeQuiet(float w, float h);  // no notification; caller notifies once

private:
    Kind kind_;
    std::string name_;
    int index_;
    Container* parent_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
};

class Container : public Control {
public:
    using Control::Control;
    // Children in the order of definition; an earlier child is drawn above a
    // later one of the same stacking group.
    const std::vector<Control*>& children() const { return children_; }
    void adopt(Control* c) { children_.push_back(c); }

private:
    std::vector<Control*> children_;
};

class MenuItem : public Control {
public:
    MenuItem(std::string name, std::string caption, int shortcutKey = 0, int index = -1);
    const std::string& caption() const { return caption_; }
    int shortcut() const { return shortcut_; }  // key code, 0 none
    const std::vector<MenuItem*>& items() const { return items_; }
    void addItem(MenuItem* item) { items_.push_back(item); }
    void click() { Click.emit(); }
    Signal<> Click;

private:
    std::string caption_;
    int shortcut_;
    std::vector<MenuItem*> items_;
};

class Window : public Container {
public:
    explicit Window(std::string name);
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& text);
    PicturePtr icon() const { return icon_; }
    void setIcon(PicturePtr p) { if (p != icon_) { icon_ = std::move(p); notify(Prop::Picture); } }
    bool startsMaximised() const { return maximised_; }
    void setStartsMaximised(bool v) { maximised_ = v; }
    const std::vector<MenuItem*>& menus() const { return menus_; }
    void addMenu(MenuItem* m) { menus_.push_back(m); }

    // Called by the toolkit when the window has taken a new outer size.
    void toolkitResized(float outerWidth, float outerHeight);
    // Called by the toolkit for a key that reached the window itself.
    void keyDown(int keyCode, int shift) { KeyDown.emit(keyCode, shift); }
    void load() { Load.emit(); }

    Signal<> Load;
    Signal<> Resize;
    Signal<int, int> KeyDown;

private:
    std::string caption_;
    PicturePtr icon_;
    bool maximised_ = false;
    std::vector<MenuItem*> menus_;
};

class Panel : public Container {
public:
    Panel(std::string name, Container* parent) : Container(Kind::Panel, std::move(name), parent) {}
};

enum class Align { Left, Center, Right };

class Label : public Control {
public:
    // metrics may be null: the label then keeps its size even when self-sizing.
    Label(std::string name, Container* parent, const ITextMetrics* metrics);
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& text);  // raises Change when the text differs
    Colour backColor() const { return back_; }
    void setBackColor(Colour c);
    Colour foreColor() const { return fore_; }
    void setForeColor(Colour c) { if (c != fore_) { fore_ = c; notify(Prop::BackColor); } }
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool v);
    bool transparent() const { return transparent_; }
    void setTransparent(bool v) { if (v != transparent_) { transparent_ = v; notify(Prop::BackColor); } }
    bool border() const { return border_; }
    void setBorder(bool v) { if (v != border_) { border_ = v; fitText(); notify(Prop::Caption); } }
    Align alignment() const { return align_; }
    void setAlignment(Align a) { if (a != align_) { align_ = a; notify(Prop::Caption); } }
    const FontSpec& font() const { return font_; }
    void setFont(FontSpec f) { if (!(f == font_)) { font_ = std::move(f); fitText(); notify(Prop::Caption); } }

    Signal<> Change;

private:
    void fitText();
    const ITextMetrics* metrics_;
    std::string caption_;
    Colour back_ = rgb(240, 240, 240), fore_ = rgb(0, 0, 0);
    bool autoSize_ = false, transparent_ = false, border_ = false;
    Align align_ = Align::Left;
    FontSpec font_;
};

class PictureView : public Control {
public:
    PictureView(std::string name, Container* parent) : Control(Kind::PictureView, std::move(name), parent) {}
    const PicturePtr& picture() const { return picture_; }
    // With Stretch off the view takes the picture's natural size.
    void setPicture(PicturePtr p);
    bool stretch() const { return stretch_; }
    // Turning Stretch off (even when it is off) sizes the view to the picture.
    void setStretch(bool v);
    void click() { Click.emit(); }
    Signal<> Click;

private:
    void takeNaturalSize();
    PicturePtr picture_;
    bool stretch_ = false;
};

class Button : public Control {
public:
    Button(std::string name, Container* parent, std::string caption, int index = -1);
    const std::string& caption() const { return caption_; }
    void click() { Click.emit(index()); }
    Signal<int> Click;  // the control-array index, -1 when not in an array

private:
    std::string caption_;
};

class CheckBox : public Control {
public:
    CheckBox(std::string name, Container* parent, std::string caption);
    const std::string& caption() const { return caption_; }
    int value() const { return value_; }
    void setValue(int v);  // 0 or 1; raises Click when it changes
    Signal<> Click;

private:
    std::string caption_;
    int value_ = 0;
};

class ComboBox : public Control {
public:
    ComboBox(std::string name, Container* parent) : Control(Kind::ComboBox, std::move(name), parent) {}
    const std::string& text() const { return text_; }
    // Code, or a pick from the drop-down: no Change.
    void setText(const std::string& t);
    // The user typed into the field: raises Change.
    void userEdit(const std::string& t);
    const std::vector<std::string>& items() const { return items_; }
    void addItem(const std::string& t) { items_.push_back(t); notify(Prop::Items); }
    Signal<> Change;

private:
    std::string text_;
    std::vector<std::string> items_;
};

class ListBox : public Control {
public:
    ListBox(std::string name, Container* parent, Kind kind = Kind::List)
        : Control(kind, std::move(name), parent) {}
    int listCount() const { return static_cast<int>(items_.size()); }
    const std::string& list(int i) const;  // empty text outside the entries
    const std::vector<std::string>& items() const { return items_; }
    int listIndex() const { return index_; }
    // Raises Click when it selects a different entry. An index outside -1 to
    // count-1 changes nothing.
    void setListIndex(int i);
    const std::string& text() const { return list(index_); }
    // Inserts at pos, or appends when pos is outside 0 to count.
    void addItem(const std::string& t, int pos = -1);
    void setItems(std::vector<std::string> items);  // replaces all, nothing selected
    void clear() { setItems({}); }
    Signal<> Click;

private:
    std::vector<std::string> items_;
    int index_ = -1;
};

class FileList : public ListBox {
public:
    FileList(std::string name, Container* parent, const IFileSystem& fs);
    const std::string& path() const { return path_; }
    // Relists the folder's matching regular files, hidden ones left out, in
    // natural name order, with nothing selected.
    void setPath(const std::string& folder);
    const std::string& pattern() const { return pattern_; }
    void setPattern(const std::string& p);
    const std::string& fileName() const { return text(); }

private:
    void relist();
    const IFileSystem& fs_;
    std::string path_;
    std::string pattern_ = "*.*";
};

struct FolderRow {
    std::string path;   // full path of the folder
    std::string label;  // what the row shows
    int depth = 0;      // indentation
    bool open = false;  // on the chain from the root to the current folder
};

class FolderList : public Control {
public:
    FolderList(std::string name, Container* parent, const IFileSystem& fs);
    const std::string& path() const { return path_; }
    // A folder path, or a drive text (a volume's root), which moves to that
    // volume's current folder. Raises Change when the path changes; a path
    // that is not a folder changes nothing.
    void setPath(const std::string& text);
    // A folder path taken as it stands, even where it is also a drive text
    // (a volume's root): a saved folder is always a folder.
    void setFolder(const std::string& folder);
    const std::vector<FolderRow>& rows() const { return rows_; }
    int currentRow() const { return currentRow_; }
    // The user opened a row (double-click or Enter): it becomes the path.
    void openRow(int row);
    Signal<> Change;

private:
    void go(const std::string& folder);
    void rebuild();
    const IFileSystem& fs_;
    std::vector<Volume> volumes_;
    std::map<std::string, std::string> volumeFolder_;  // root -> last folder visited there
    std::string path_;
    std::vector<FolderRow> rows_;
    int currentRow_ = -1;
};

class DriveList : public Control {
public:
    DriveList(std::string name, Container* parent, const IFileSystem& fs);
    const std::string& drive() const { return drive_; }
    // Raises Change whenever a known drive is set, changed or not; a text that
    // names no volume changes nothing.
    bool setDrive(const std::string& text);
    const std::vector<Volume>& volumes() const { return volumes_; }
    void refresh();  // re-reads the mounted volumes
    Signal<> Change;

private:
    const IFileSystem& fs_;
    std::vector<Volume> volumes_;
    std::string drive_;
};

class ScrollBar : public Control {
public:
    ScrollBar(std::string name, Container* parent, bool vertical, int min, int max, int value);
    int value() const { return value_; }
    int min() const { return min_; }
    int max() const { return max_; }
    // Clamped to min..max; raises Change whenever the value changes.
    void setValue(int v);
    Signal<> Change;

private:
    int min_, max_, value_;
};

class Timer : public Control {
public:
    Timer(std::string name, Container* parent, IScheduler& scheduler, int intervalMs, bool enabled);
    ~Timer() override;
    int interval() const { return interval_; }
    // Takes effect from the next tick; a running countdown is not restarted.
    void setInterval(int ms);
    bool enabled() const { return running_; }
    // Off then on restarts the interval; on while on does not.
    void setEnabled(bool on);
    Signal<> Tick;  // the control's Timer event

private:
    IScheduler& sched_;
    int interval_;
    bool running_ = false;
    IScheduler::TimerId id_ = 0;
};

// Text helpers shared by the lists.
bool matchesPattern(const std::string& name, const std::string& patternList);  // "*.a;*.b", case-insensitive
bool naturalLess(const std::string& a, const std::string& b);                    // img2 before img10
std::string joinPath(const std::string& folder, const std::string& name);       // no doubled separator

}  // namespace plix
