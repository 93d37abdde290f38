// Every property of every kind of control tells its widget once per real
// change, under its own tag, and says nothing when set to the value it holds.
// The events the setters raise follow the same rule, except where the
// control's contract raises one for the same value too (the rows say so).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "support/fakes.h"
#include "support/manual_queries.h"
#include "support/memory_filesystem.h"
#include "support/virtual_clock.h"

using namespace plix;
using plix::test::MemoryFileSystem;
using plix::test::VirtualClock;

namespace {

// Each row gets a fresh Env, so files or volumes one row changes never reach the next. Member
// order matters: fs is built before queries, which takes it, and the volume lists exist before the
// constructor body hands twoVolumes to fs.
struct Env {
    Env() {
        fs.addFile("/a/p.bmp");
        fs.addFile("/b/q.bmp");
        fs.addFolder("/media/usb");
        fs.setVolumes(twoVolumes);
    }
    MemoryFileSystem fs;
    test::ManualFileQueries queries{fs};
    VirtualClock clock;
    std::vector<Volume> twoVolumes{{"/", "system"}, {"/media/usb", "USB"}};
    std::vector<Volume> threeVolumes{{"/", "system"}, {"/media/usb", "USB"}, {"/media/cd", "CD"}};
    // Two distinct pictures, so going from pictures[0] to pictures[1] is a change by pointer as
    // well as by size.
    PicturePtr pictures[2] = {std::make_shared<test::SolidPicture>(10, 10),
                              std::make_shared<test::SolidPicture>(20, 30)};
};

using Make = std::function<std::unique_ptr<Control>(Env&)>;

// One property of one kind of control, reduced to functions over Control& so that a single test
// loop can run all of them. make builds the control, set moves it between two fixed values, and
// the tag is the one whose count must be exactly 1 on a change.
struct Row {
    std::string property;  // "Kind.Property"
    Prop tag;
    Make make;
    std::function<void(Control&, Env&, int)> set;  // to the first (0) or the second (1) value
    std::function<Signal<>*(Control&)> event;      // the event the setter raises, null if none
    int eventsForTheSameValue = 0;                 // what the contract raises for a same-value set
};

// Wraps a setter written for C so that it takes a plain Control&. The static_cast is unchecked, so
// make has to build a C or something derived from it. event is a pointer to member: the row turns
// it into the address of that signal in the control under test, or null when the property names no
// event.
template <class C, class Set>
Row rowOf(std::string property, Prop tag, Make make, Set set, Signal<> C::*event = nullptr, int same = 0) {
    return {std::move(property), tag, std::move(make),
            [set](Control& c, Env& e, int k) { set(static_cast<C&>(c), e, k); },
            [event](Control& c) -> Signal<>* { return event ? &(static_cast<C&>(c).*event) : nullptr; }, same};
}

// Keeps the arguments by value, so one Make can be called again and again and builds a new control
// each time. Pass nullptr for a missing parent, not 0: a 0 would be kept as an int and no longer
// convert to a pointer.
template <class C, class... Args>
Make maker(Args... args) {
    return [=](Env&) -> std::unique_ptr<Control> { return std::make_unique<C>(args...); };
}

// One control of every kind, for the properties all controls share.
std::vector<std::pair<std::string, Make>> everyKind() {
    // The kinds whose constructor needs the queries or the clock take them from the Env passed in,
    // not from a capture, because each row brings an Env of its own.
    return {
        {"Window", maker<Window>("w")},
        {"Panel", maker<Panel>("p", nullptr)},
        {"Label", [](Env&) -> std::unique_ptr<Control> { return std::make_unique<Label>("l", nullptr, nullptr); }},
        {"PictureView", maker<PictureView>("v", nullptr)},
        {"Button", maker<Button>("b", nullptr, std::string("OK"))},
        {"CheckBox", maker<CheckBox>("c", nullptr, std::string("on"))},
        {"ComboBox", maker<ComboBox>("c", nullptr)},
        {"List", maker<ListBox>("l", nullptr)},
        {"FileList", maker<FileList>("f", nullptr)},
        {"FolderList", [](Env& e) -> std::unique_ptr<Control> { return std::make_unique<FolderList>("d", nullptr, e.queries); }},
        {"DriveList", [](Env& e) -> std::unique_ptr<Control> { return std::make_unique<DriveList>("d", nullptr, e.queries); }},
        {"HScrollBar", maker<ScrollBar>("h", nullptr, false, 0, 10, 0)},
        {"VScrollBar", maker<ScrollBar>("v", nullptr, true, 0, 10, 0)},
        {"Timer", [](Env& e) -> std::unique_ptr<Control> { return std::make_unique<Timer>("t", nullptr, e.clock, 100, false); }},
        {"MenuItem", maker<MenuItem>("m", std::string("menu"), 0, -1)},
    };
}

void sharedRows(std::vector<Row>& rows) {
    // Each kind gives eight rows, so the fifteen kinds give 120. make is copied into every row, as
    // the list it comes from is gone once the loop ends.
    for (auto& [kind, make] : everyKind()) {
        // k * 15.0f gives 0 and 15, two values that differ for any k the test passes.
        rows.push_back(rowOf<Control>(kind + ".Left", Prop::Geometry, make, [](Control& c, Env&, int k) { c.setLeft(k * 15.0f); }));
        rows.push_back(rowOf<Control>(kind + ".Top", Prop::Geometry, make, [](Control& c, Env&, int k) { c.setTop(k * 15.0f); }));
        rows.push_back(rowOf<Control>(kind + ".Width", Prop::Geometry, make, [](Control& c, Env&, int k) { c.setWidth(k * 15.0f); }));
        rows.push_back(rowOf<Control>(kind + ".Height", Prop::Geometry, make, [](Control& c, Env&, int k) { c.setHeight(k * 15.0f); }));
        // Left and top both change in one call, from (0, 0) to (15, 30), while the size stays 300
        // by 200. Geometry must still be told once, not once per coordinate.
        rows.push_back(rowOf<Control>(kind + ".Move", Prop::Geometry, make,
                                      [](Control& c, Env&, int k) { c.move(k * 15.0f, k * 30.0f, 300, 200); }));
        rows.push_back(rowOf<Control>(kind + ".Visible", Prop::Visible, make, [](Control& c, Env&, int k) { c.setVisible(k == 1); }));
        rows.push_back(rowOf<Control>(kind + ".Busy", Prop::Busy, make, [](Control& c, Env&, int k) { c.setBusy(k == 1); }));
        rows.push_back(rowOf<Control>(kind + ".AccessibleName", Prop::Name, make,
                                      [](Control& c, Env&, int k) { c.setAccessibleName(k ? "PLIX — a.jpg" : "PLIX"); }));
    }
}

void windowAndLabelRows(std::vector<Row>& rows) {
    Make window = maker<Window>("w");
    rows.push_back(rowOf<Window>("Window.Caption", Prop::Caption, window,
                                 [](Window& w, Env&, int k) { w.setCaption(k ? "PLIX" : ""); }));
    rows.push_back(rowOf<Window>("Window.Icon", Prop::Picture, window,
                                 [](Window& w, Env& e, int k) { w.setIcon(e.pictures[k]); }));
    // Only the height differs, 4500 against 6000. One changed dimension is enough for one Geometry
    // and one Resize, and the same size again must raise neither.
    rows.push_back(rowOf<Window>("Window.toolkitResized", Prop::Geometry, window,
                                 [](Window& w, Env&, int k) { w.toolkitResized(9000, k ? 6000 : 4500); }, &Window::Resize));

    Make label = [](Env&) -> std::unique_ptr<Control> { return std::make_unique<Label>("l", nullptr, nullptr); };
    // The helper refers to rows and label by reference and is used only inside this function. The
    // setter is copied into the row, which outlives the call.
    auto labelRow = [&](const char* name, Prop tag, std::function<void(Label&, int)> set, Signal<> Label::*event = nullptr) {
        rows.push_back(rowOf<Label>(std::string("Label.") + name, tag, label,
                                    [set](Label& l, Env&, int k) { set(l, k); }, event));
    };
    labelRow("Caption", Prop::Caption, [](Label& l, int k) { l.setCaption(k ? "1/3" : "2/3"); }, &Label::Change);
    labelRow("BackColor", Prop::BackColor, [](Label& l, int k) { l.setBackColor(k ? rgb(0, 0, 200) : rgb(64, 64, 64)); });
    labelRow("ForeColor", Prop::ForeColor, [](Label& l, int k) { l.setForeColor(k ? rgb(255, 255, 255) : rgb(0, 0, 0)); });
    labelRow("Transparent", Prop::Transparent, [](Label& l, int k) { l.setTransparent(k == 1); });
    // Border, alignment and font are expected under the Caption tag, not tags of their own. Giving
    // one of them a separate tag means changing its row too, since the test counts the row's tag.
    labelRow("Border", Prop::Caption, [](Label& l, int k) { l.setBorder(k == 1); });
    labelRow("Alignment", Prop::Caption, [](Label& l, int k) { l.setAlignment(k ? Align::Center : Align::Right); });
    labelRow("Font", Prop::Caption, [](Label& l, int k) { l.setFont(k ? FontSpec{"ＭＳ Ｐゴシック", 9, true} : FontSpec{}); });
}

void valueRows(std::vector<Row>& rows) {
    Make view = maker<PictureView>("v", nullptr);
    rows.push_back(rowOf<PictureView>("PictureView.Picture", Prop::Picture, view,
                                      [](PictureView& v, Env& e, int k) { v.setPicture(e.pictures[k]); }));
    // Stretch off again re-takes the natural size, which it already has: nothing to tell.
    rows.push_back(rowOf<PictureView>("PictureView.Stretch", Prop::Stretch, view,
                                      [](PictureView& v, Env&, int k) { v.setStretch(k == 1); }));

    rows.push_back(rowOf<CheckBox>("CheckBox.Value", Prop::Value, maker<CheckBox>("c", nullptr, std::string("on")),
                                   [](CheckBox& c, Env&, int k) { c.setValue(k); }, &CheckBox::Click));

    Make combo = maker<ComboBox>("c", nullptr);
    rows.push_back(rowOf<ComboBox>("ComboBox.Text", Prop::Text, combo,
                                   [](ComboBox& c, Env&, int k) { c.setText(k ? "150%" : "100%"); }));
    // userEdit raises Change for the same text as well, hence the 1, yet the widget must hear
    // nothing the second time. The setText row above names no event, so it checks the tags alone.
    rows.push_back(rowOf<ComboBox>("ComboBox.userEdit", Prop::Text, combo,
                                   [](ComboBox& c, Env&, int k) { c.userEdit(k ? "15" : "150"); }, &ComboBox::Change, 1));

    // Both values, 3 and 7, lie inside the range 0 to 10 and differ from the starting 0, so
    // limiting to the range plays no part here.
    for (bool vertical : {false, true})
        rows.push_back(rowOf<ScrollBar>(vertical ? "VScrollBar.Value" : "HScrollBar.Value", Prop::Value,
                                        maker<ScrollBar>("s", nullptr, vertical, 0, 10, 0),
                                        [](ScrollBar& s, Env&, int k) { s.setValue(k ? 7 : 3); }, &ScrollBar::Change));

    Make timer = [](Env& e) -> std::unique_ptr<Control> { return std::make_unique<Timer>("t", nullptr, e.clock, 100, false); };
    // The timer starts at 100. The first set takes it to 1000, and the checked changes then go to
    // 80 and back.
    rows.push_back(rowOf<Timer>("Timer.Interval", Prop::Interval, timer, [](Timer& t, Env&, int k) { t.setInterval(k ? 80 : 1000); }));
    rows.push_back(rowOf<Timer>("Timer.Enabled", Prop::Enabled, timer, [](Timer& t, Env&, int k) { t.setEnabled(k == 1); }));
}

void listRows(std::vector<Row>& rows) {
    // The entries are put in before the test connects, so their own notification is not heard. Two
    // entries make both indexes the rows use, 0 and 1, valid.
    Make list = [](Env&) -> std::unique_ptr<Control> {
        auto l = std::make_unique<ListBox>("l", nullptr);
        l->setItems({"a", "b"});
        return l;
    };
    rows.push_back(rowOf<ListBox>("List.Items", Prop::Items, list,
                                  [](ListBox& l, Env&, int k) { l.setItems(k ? std::vector<std::string>{"c"} : std::vector<std::string>{"a", "b"}); }));
    // Selecting the entry already selected opens nothing.
    rows.push_back(rowOf<ListBox>("List.ListIndex", Prop::ListIndex, list,
                                  [](ListBox& l, Env&, int k) { l.setListIndex(k); }, &ListBox::Click));
    // Choosing the entry already selected opens it again, the widget told nothing.
    rows.push_back(rowOf<ListBox>("List.Choose", Prop::ListIndex, list,
                                  [](ListBox& l, Env&, int k) { l.choose(k); }, &ListBox::Click, 1));

    Make files = maker<FileList>("f", nullptr);
    // Going from /a to /b changes the entries along with the path, as one folder holds p.bmp and
    // the other q.bmp. Other tags may therefore come with Path, each at most once.
    rows.push_back(rowOf<FileList>("FileList.Path", Prop::Path, files,
                                   [](FileList& f, Env& e, int k) { f.setListing(k ? "/b" : "/a", e.fs.list(k ? "/b" : "/a")); }));
    // The same folder lists again: the entries tell the widget only when they changed.
    rows.push_back(rowOf<FileList>("FileList.Items", Prop::Items, files, [](FileList& f, Env& e, int k) {
        if (k) e.fs.addFile("/a/new.bmp");
        else e.fs.remove("/a/new.bmp");
        f.setListing("/a", e.fs.list("/a"));
    }));
    // The listing is loaded only while the path is still empty, which is during the first,
    // unchecked set. Later calls change nothing but the index, -1 or 0; Env puts a single file in
    // /a, so 0 is the one entry to select.
    rows.push_back(rowOf<FileList>("FileList.ListIndex", Prop::ListIndex, files, [](FileList& f, Env& e, int k) {
        if (f.path().empty()) f.setListing("/a", e.fs.list("/a"));
        f.setListIndex(k - 1);
    }, &ListBox::Click));

    Make folders = [](Env& e) -> std::unique_ptr<Control> {
        auto d = std::make_unique<FolderList>("d", nullptr, e.queries);
        // start runs before the test connects, so what it raises is not counted.
        d->start(e.fs.volumes(), e.fs.workingFolder());
        return d;
    };
    rows.push_back(rowOf<FolderList>("FolderList.Path", Prop::Path, folders,
                                     [](FolderList& d, Env&, int k) { d.setPath(k ? "/b" : "/a"); }, &FolderList::Change));
    // The second value lies on another volume, /media/usb, while the row above stays on one. Both
    // must give one Path and one Change.
    rows.push_back(rowOf<FolderList>("FolderList.Folder", Prop::Path, folders,
                                     [](FolderList& d, Env&, int k) { d.setFolder(k ? "/media/usb" : "/a"); }, &FolderList::Change));

    Make drives = [](Env& e) -> std::unique_ptr<Control> {
        auto d = std::make_unique<DriveList>("d", nullptr, e.queries);
        d->start(e.fs.volumes(), e.fs.workingFolder());
        return d;
    };
    // A known drive raises Change even when it is the drive already set.
    rows.push_back(rowOf<DriveList>("DriveList.Drive", Prop::Drive, drives,
                                    [](DriveList& d, Env&, int k) { d.setDrive(k ? "/media/usb" : "/"); }, &DriveList::Change, 1));
    // The third volume, /media/cd, is what makes the lists differ. The repeated set refreshes with
    // equal volumes and must tell nothing.
    rows.push_back(rowOf<DriveList>("DriveList.Items", Prop::Items, drives, [](DriveList& d, Env& e, int k) {
        e.fs.setVolumes(k ? e.threeVolumes : e.twoVolumes);
        d.refresh();
    }));
}

std::vector<Row> rows() {
    std::vector<Row> rows;
    sharedRows(rows);
    windowAndLabelRows(rows);
    valueRows(rows);
    listRows(rows);
    return rows;
}

}  // namespace

TEST(PropertyNotifications, OncePerRealChangeAndNothingForTheSameValue) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.property);
        // Declared before the control, so it is destroyed after it: some controls were built with
        // its queries or clock.
        Env env;
        std::unique_ptr<Control> c = r.make(env);
        std::vector<Prop> heard;
        int events = 0;
        c->changed.connect([&](Prop p) { heard.push_back(p); });
        Signal<>* event = r.event(*c);
        if (event) event->connect([&] { ++events; });
        // Brings the control to the first value without checking anything. Its value from
        // construction may or may not equal that one, and from here on the next set is known to be
        // a real change.
        r.set(*c, env, 0);
        // Changes to the second value and back, so a setter that tells only one direction is
        // caught.
        for (int k : {1, 0}) {
            heard.clear();
            events = 0;
            r.set(*c, env, k);
            // The row's tag must come exactly once. Other tags may accompany it, but none twice:
            // Path and Items pass, while Path, Items, Items fails.
            EXPECT_EQ(std::count(heard.begin(), heard.end(), r.tag), 1) << "changed to value " << k;
            for (Prop p : heard) EXPECT_EQ(std::count(heard.begin(), heard.end(), p), 1) << "a tag told twice";
            EXPECT_EQ(events, event ? 1 : 0) << "changed to value " << k;

            heard.clear();
            events = 0;
            r.set(*c, env, k);
            // Here no tag at all may be heard, not just the row's own. Events are compared with
            // the row's number, which is 1 where the contract raises one for the same value.
            EXPECT_TRUE(heard.empty()) << "set to value " << k << " again";
            EXPECT_EQ(events, r.eventsForTheSameValue) << "set to value " << k << " again";
        }
    }
}
