#pragma once
// The control model: every kind of control the viewer's window is built from,
// in plain C++. Setters change a property, tell the bound widget through
// `changed` (once, and only when the value really changes; see property.h)
// and raise the control's own events synchronously, inside the setter.
//
// Geometry is in twips (15 to a pixel at 96 dpi), relative to the container.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_queries.h"
#include "platform/filesystem.h"
#include "awaited.h"
#include "platform/paths.h"
#include "platform/picture.h"
#include "property.h"
#include "platform/scheduler.h"
#include "platform/services.h"
#include "platform/signal.h"
#include "platform/viewport.h"

namespace plix {

enum class Kind {
    Window, Panel, Label, PictureView, Button, CheckBox, ComboBox, List,
    FileList, FolderList, DriveList, HScrollBar, VScrollBar, Timer, MenuItem
};

// Colours are 0x00BBGGRR.
using Colour = std::uint32_t;
constexpr Colour rgb(int r, int g, int b) {
    return static_cast<Colour>((b & 255) << 16 | (g & 255) << 8 | (r & 255));
}

class Container;

// A control's place, in twips relative to its container.
struct Bounds {
    float left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};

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

    float left() const { return bounds_.get().left; }
    float top() const { return bounds_.get().top; }
    float width() const { return bounds_.get().width; }
    float height() const { return bounds_.get().height; }
    void setLeft(float v);
    void setTop(float v);
    void setWidth(float v);
    void setHeight(float v);
    void move(float left, float top, float width, float height);

    bool visible() const { return visible_.get(); }
    void setVisible(bool v);
    // Waiting for something it is to show (the widget shows a busy cursor).
    bool busy() const { return busy_.get(); }
    void setBusy(bool v) { busy_.set(v); }
    // What an assistive tool (a screen reader) calls the control; empty: the
    // toolkit's own name for it (a button's caption, a label's text).
    const std::string& accessibleName() const { return accessibleName_.get(); }
    void setAccessibleName(const std::string& name) { accessibleName_.set(name); }

    Signal<Prop> changed;  // for the bound widget

protected:
    bool setSize(float w, float h);  // clamped as setWidth and setHeight clamp; whether it changed
    // Where the place (and a picture view's picture and stretch) tell their
    // changes: on to `changed` at once, unless a kind holds them back.
    Signal<Prop> placed_;
    bool placeHeld_ = false;

private:
    Kind kind_;
    std::string name_;
    int index_;
    Container* parent_;
    Property<Bounds, Prop::Geometry> bounds_{placed_};
    Property<bool, Prop::Visible> visible_{changed, true};
    Property<bool, Prop::Busy> busy_{changed, false};
    Property<std::string, Prop::Name> accessibleName_{changed};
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

// The control of that name and index (-1: in no control array) among the
// container itself and the controls inside it at any depth; nullptr when
// there is none.
const Control* controlNamed(const Container& container, std::string_view name, int index = -1);
inline Control* controlNamed(Container& container, std::string_view name, int index = -1) {
    return const_cast<Control*>(controlNamed(std::as_const(container), name, index));
}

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
    const std::string& caption() const { return caption_.get(); }
    void setCaption(const std::string& text) { caption_.set(text); }
    PicturePtr icon() const { return icon_.get(); }
    void setIcon(PicturePtr p) { icon_.set(std::move(p)); }
    bool startsMaximised() const { return maximised_; }
    void setStartsMaximised(bool v) { maximised_ = v; }
    const std::vector<MenuItem*>& menus() const { return menus_; }
    void addMenu(MenuItem* m) { menus_.push_back(m); }

    // Called by the toolkit when the window has taken a new outer size.
    void toolkitResized(float outerWidth, float outerHeight);
    // How many of the screen's pixels make one of the window's logical
    // pixels where the window is now: 1 until the toolkit tells.
    double pixelRatio() const { return pixelRatio_; }
    // Called by the toolkit with the ratio where the window is, at the start
    // and whenever it may have changed (the window went to another screen,
    // the screen's scale changed); PixelRatioChange follows a real change.
    void toolkitPixelRatio(double ratio);
    // Called by the toolkit for a key that reached the window itself.
    void keyDown(int keyCode) { KeyDown.emit(keyCode); }
    void load() { Load.emit(); }

    Signal<> Load;
    Signal<> Resize;
    Signal<> PixelRatioChange;
    Signal<int> KeyDown;

private:
    Property<std::string, Prop::Caption> caption_{changed};
    Property<PicturePtr, Prop::Picture> icon_{changed};
    bool maximised_ = false;
    double pixelRatio_ = 1.0;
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
    const std::string& caption() const { return caption_.get(); }
    void setCaption(const std::string& text);  // raises Change when the text differs
    Colour backColor() const { return back_.get(); }
    void setBackColor(Colour c) { back_.set(c); }
    Colour foreColor() const { return fore_.get(); }
    void setForeColor(Colour c) { fore_.set(c); }
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool v);
    bool transparent() const { return transparent_.get(); }
    void setTransparent(bool v) { transparent_.set(v); }
    // Border, alignment and font restyle the text: the widget hears Caption.
    bool border() const { return border_.get(); }
    void setBorder(bool v) { if (border_.set(v)) fitText(); }
    Align alignment() const { return align_.get(); }
    void setAlignment(Align a) { align_.set(a); }
    const FontSpec& font() const { return font_.get(); }
    void setFont(FontSpec f) { if (font_.set(std::move(f))) fitText(); }

    Signal<> Change;

private:
    void fitText();
    const ITextMetrics* metrics_;
    Property<std::string, Prop::Caption> caption_{changed};
    Property<Colour, Prop::BackColor> back_{changed, rgb(240, 240, 240)};
    Property<Colour, Prop::ForeColor> fore_{changed, rgb(0, 0, 0)};
    bool autoSize_ = false;
    Property<bool, Prop::Transparent> transparent_{changed, false};
    Property<bool, Prop::Caption> border_{changed, false};
    Property<Align, Prop::Caption> align_{changed, Align::Left};
    Property<FontSpec, Prop::Caption> font_{changed};
};

class PictureView : public Control {
public:
    PictureView(std::string name, Container* parent) : Control(Kind::PictureView, std::move(name), parent) {}
    const PicturePtr& picture() const { return picture_.get(); }
    // With Stretch off the view takes the picture's natural size (even when
    // the picture is the one it shows).
    void setPicture(PicturePtr p);
    bool stretch() const { return stretch_.get(); }
    // Turning Stretch off (even when it is off) sizes the view to the picture.
    void setStretch(bool v);
    void click() { Click.emit(); }
    Signal<> Click;

    // Makes the changes to the picture, its place and its stretch while it
    // lives one change: the widget hears nothing of them until the last hold
    // ends, and then once of each that differs from what it was when the
    // first began. A picture set with its place inside one hold goes to the
    // screen where it lies, never first where the one before it lay.
    class Hold {
    public:
        explicit Hold(PictureView& view);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PictureView& view_;
    };

private:
    void takeNaturalSize(const PicturePtr& p);
    Property<PicturePtr, Prop::Picture> picture_{placed_};
    Property<bool, Prop::Stretch> stretch_{placed_, false};
    int holds_ = 0;
    // What the widget last heard, while held.
    PicturePtr heardPicture_;
    Bounds heardBounds_;
    bool heardStretch_ = false;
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
    int value() const { return value_.get(); }
    void setValue(int v);  // 0 or 1; raises Click when it changes
    Signal<> Click;

private:
    std::string caption_;
    Property<int, Prop::Value> value_{changed, 0};
};

class ComboBox : public Control {
public:
    ComboBox(std::string name, Container* parent) : Control(Kind::ComboBox, std::move(name), parent) {}
    const std::string& text() const { return text_.get(); }
    // Code, or a pick from the drop-down: no Change.
    void setText(const std::string& t) { text_.set(t); }
    // The user typed into the field: raises Change, even for the same text.
    void userEdit(const std::string& t);
    const std::vector<std::string>& items() const { return items_.get(); }
    void addItem(const std::string& t) { items_.edit([&t](auto& items) { items.push_back(t); }); }
    Signal<> Change;

private:
    Property<std::string, Prop::Text> text_{changed};
    Property<std::vector<std::string>, Prop::Items> items_{changed};
};

class ListBox : public Control {
public:
    ListBox(std::string name, Container* parent, Kind kind = Kind::List)
        : Control(kind, std::move(name), parent) {}
    int listCount() const { return static_cast<int>(items_.get().size()); }
    const std::string& list(int i) const;  // empty text outside the entries
    const std::vector<std::string>& items() const { return items_.get(); }
    int listIndex() const { return index_.get(); }
    // Raises Click when it selects a different entry. An index outside -1 to
    // count-1 changes nothing.
    void setListIndex(int i);
    // Chooses the entry at i, as a click on it does: it becomes the selection
    // and Click is raised once, even when it was selected already. An index
    // outside 0 to count-1 changes nothing.
    void choose(int i);
    const std::string& text() const { return list(index_.get()); }
    // Inserts at pos, or appends when pos is outside 0 to count.
    void addItem(const std::string& t, int pos = -1);
    void setItems(std::vector<std::string> items);  // replaces all, nothing selected
    void clear() { setItems({}); }
    Signal<> Click;

private:
    Property<std::vector<std::string>, Prop::Items> items_{changed};
    Property<int, Prop::ListIndex> index_{changed, -1};
};

// What a file list lists of a folder.
struct FileListing {
    std::string folder;
    std::vector<std::string> files;   // its regular, visible files: what another pattern lists from
    std::vector<std::string> listed;  // those the pattern matches, in the list's order
};

class FileList : public ListBox {
public:
    FileList(std::string name, Container* parent) : ListBox(std::move(name), parent, Kind::FileList) {}
    const std::string& path() const { return path_.get(); }
    // Takes the folder and its entries as read: lists its matching regular
    // files, hidden ones left out, in natural name order, with nothing
    // selected (entries that could not be read list nothing).
    void setListing(const std::string& folder, const std::optional<std::vector<DirEntry>>& entries) {
        setListing(listingOf(folder, entries, pattern_));
    }
    // The same, made beforehand (with this list's pattern).
    void setListing(FileListing listing);
    const std::string& pattern() const { return pattern_; }
    void setPattern(const std::string& p);  // lists the entries last taken again
    const std::string& fileName() const { return text(); }
    // What a file list with this pattern lists of a folder with these entries.
    static FileListing listingOf(const std::string& folder, const std::optional<std::vector<DirEntry>>& entries,
                                 const std::string& pattern);

private:
    Property<std::string, Prop::Path> path_{changed};
    std::vector<std::string> files_;  // the regular, visible files of the folder
    std::string pattern_ = "*.*";
};

struct FolderRow {
    std::string path;   // full path of the folder
    std::string label;  // what the row shows
    int depth = 0;      // indentation
    bool open = false;  // on the chain from the root to the current folder
};

// The folder list reads a folder before it goes there: it is busy meanwhile,
// and a folder asked for later takes the place of one still being read.
class FolderList : public Control {
public:
    FolderList(std::string name, Container* parent, IFileQueries& files);
    const std::string& path() const { return path_.get(); }
    // Where the list starts: the volumes and the folder, which becomes the
    // path, once read, without raising Change (Started instead); the volumes
    // alone once the list has been asked to go to a folder.
    void start(std::vector<Volume> volumes, const std::string& folder);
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
    // The entries of the folder on show, read with it (nullopt: unreadable).
    const std::optional<std::vector<DirEntry>>& entries() const { return entries_; }
    // How many folders it was asked to go to, so far.
    std::uint64_t requests() const { return requests_; }
    Signal<> Change;
    Signal<> Started;

private:
    void go(std::string folder, bool quietly = false);  // by value: it may come from the rows it rebuilds
    void arrive(const std::string& folder, FolderListing listing, bool quietly);
    void rebuild(const std::string& folder, const std::optional<std::vector<DirEntry>>& entries);
    Awaited reading_;
    std::string target_;  // what is being read
    std::vector<Volume> volumes_;
    std::map<std::string, std::string> volumeFolder_;  // root -> last folder visited there
    Property<std::string, Prop::Path> path_{changed};
    std::vector<FolderRow> rows_;
    int currentRow_ = -1;
    std::optional<std::vector<DirEntry>> entries_;
    std::uint64_t requests_ = 0;
};

class DriveList : public Control {
public:
    DriveList(std::string name, Container* parent, IFileQueries& files);
    const std::string& drive() const { return drive_.get(); }
    // The volumes to offer, and the drive of the folder the viewer starts in
    // (no Change).
    void start(std::vector<Volume> volumes, const std::string& workingFolder);
    // Raises Change whenever a known drive is set, changed or not; a text that
    // names no volume changes nothing.
    bool setDrive(const std::string& text);
    const std::vector<Volume>& volumes() const { return volumes_.get(); }
    // Reads the mounted volumes again; they are offered once read.
    void refresh();
    Signal<> Change;

private:
    Awaited refreshing_;
    Property<std::vector<Volume>, Prop::Items> volumes_{changed};
    Property<std::string, Prop::Drive> drive_{changed};
};

class ScrollBar : public Control {
public:
    ScrollBar(std::string name, Container* parent, bool vertical, int min, int max, int value);
    int value() const { return value_.get(); }
    int min() const { return min_; }
    int max() const { return max_; }
    // Clamped to min..max; raises Change whenever the value changes.
    void setValue(int v);
    Signal<> Change;

private:
    int min_, max_;
    Property<int, Prop::Value> value_;
};

class Timer : public Control {
public:
    Timer(std::string name, Container* parent, IScheduler& scheduler, int intervalMs, bool enabled);
    ~Timer() override;
    int interval() const { return interval_.get(); }
    // Takes effect from the next tick; a running countdown is not restarted.
    void setInterval(int ms);
    bool enabled() const { return running_.get(); }
    // Off then on restarts the interval; on while on does not.
    void setEnabled(bool on);
    Signal<> Tick;  // the control's Timer event

private:
    IScheduler& sched_;
    Property<int, Prop::Interval> interval_;
    Property<bool, Prop::Enabled> running_{changed, false};
    IScheduler::TimerId id_ = 0;
};

// Text helpers shared by the lists.
bool matchesPattern(const std::string& name, const std::string& patternList);  // "*.a;*.b", case-insensitive
bool naturalLess(const std::string& a, const std::string& b);                    // img2 before img10

}  // namespace plix
