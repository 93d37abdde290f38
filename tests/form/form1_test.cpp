// The main window's design values and the start-up sequence.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "form/design.h"
#include "resources/texts.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

// One row of the expected window. An index of -1 marks a control that stands alone under its name,
// while 0 and up pick one of several sharing it, as the two Command3 buttons do. The container is
// given by name and compared with the name of the control's parent.
struct Design {
    const char* name;
    int index;
    Kind kind;
    const char* container;
    bool visible;
};

// The window and every control inside it.
std::vector<const Control*> everyControl(const Container& c) {
    // The list begins with the container itself, which is why the loop doesn't add an inner
    // container: the recursive call already returns it at the head of its own list, and pushing it
    // as well would list it twice.
    std::vector<const Control*> out{&c};
    for (const Control* child : c.children()) {
        if (auto* inner = dynamic_cast<const Container*>(child)) {
            auto below = everyControl(*inner);
            out.insert(out.end(), below.begin(), below.end());
        } else {
            out.push_back(child);
        }
    }
    return out;
}

}  // namespace

// The table is checked by looking each row up by name and index, so the order of its rows proves
// nothing by itself. Order is checked afterwards, from the children of the form and of Picture1.
TEST(Form1Design, EveryControlInItsContainerAndOrder) {
    TestViewer t;
    t.create();
    const Design table[] = {
        {"Timer4", -1, Kind::Timer, "Form1", true},
        {"Picture1", -1, Kind::Panel, "Form1", true},
        {"Command3", 1, Kind::Button, "Picture1", true},
        {"Command3", 0, Kind::Button, "Picture1", true},
        {"Drive1", -1, Kind::DriveList, "Picture1", true},
        {"Dir1", -1, Kind::FolderList, "Picture1", true},
        {"Timer3", -1, Kind::Timer, "Form1", true},
        {"Timer2", -1, Kind::Timer, "Form1", true},
        {"Timer1", -1, Kind::Timer, "Form1", true},
        {"Picture2", -1, Kind::Panel, "Form1", true},
        {"VScroll2", -1, Kind::VScrollBar, "Picture2", true},
        {"Command4", -1, Kind::Button, "Picture2", true},
        {"Command2", -1, Kind::Button, "Picture2", true},
        {"FILE2", -1, Kind::List, "Picture2", false},
        {"jun", -1, Kind::CheckBox, "Picture2", true},
        {"Combo1", -1, Kind::ComboBox, "Picture2", true},
        {"AHO", -1, Kind::CheckBox, "Picture2", true},
        {"File1", -1, Kind::FileList, "Picture2", true},
        {"HScroll1", -1, Kind::HScrollBar, "Picture2", true},
        {"VScroll1", -1, Kind::VScrollBar, "Picture2", true},
        {"Command1", -1, Kind::Button, "Picture2", true},
        {"Label4", -1, Kind::Label, "Picture2", true},
        {"Label3", -1, Kind::Label, "Picture2", true},
        {"Label1", -1, Kind::Label, "Picture2", true},
        {"Image2", -1, Kind::PictureView, "Form1", false},
        {"Label2", -1, Kind::Label, "Form1", true},
        {"Image1", -1, Kind::PictureView, "Form1", true},
    };
    for (const Design& d : table) {
        SCOPED_TRACE(std::string(d.name) + "(" + std::to_string(d.index) + ")");
        Control* c = controlNamed(t.form().form, d.name, d.index);
        // Ends the test at the first control not found, since the lines below dereference it.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind(), d.kind);
        EXPECT_EQ(c->parent()->name(), d.container);
        EXPECT_EQ(c->visible(), d.visible);
    }
    // Definition order within each container decides the stacking.
    auto names = [](const Container& c) {
        std::vector<std::string> out;
        // A control with an index has it appended, so Command3 with index 1 reads "Command31", and
        // one with index -1 keeps its bare name.
        for (Control* x : c.children()) out.push_back(x->name() + (x->index() >= 0 ? std::to_string(x->index()) : ""));
        return out;
    };
    EXPECT_EQ(names(t.form().form), (std::vector<std::string>{"Timer4", "Picture1", "Timer3", "Timer2", "Timer1",
                                                             "Picture2", "Image2", "Label2", "Image1"}));
    // Command3(1) was defined before Command3(0), so the children follow the order of definition
    // and not the index. Sorting them by index would change the stacking and fail here.
    EXPECT_EQ(names(t.form().Picture1), (std::vector<std::string>{"Command31", "Command30", "Drive1", "Dir1"}));
}

// Each row of the design names a control of the window, which stands there:
// its corner, and its size unless it is a label sizing itself to its caption.
// The places are whole pixels, as the window tests read them. Every control
// but the timers has a row, and one only.
TEST(Form1Design, EveryControlStandsWhereTheDesignTableSays) {
    TestViewer t;
    t.create();
    const Window& window = t.form().form;
    std::set<const Control*> placed;
    for (const design::Placed& p : design::kPlaces) {
        SCOPED_TRACE(std::string(p.name) + "(" + std::to_string(p.index) + ")");
        // The row bearing the window's own name stands for the window itself; the other rows are
        // looked up among its controls.
        const Control* c = p.name == window.name() && p.index == -1 ? &window : controlNamed(window, p.name, p.index);
        ASSERT_NE(c, nullptr);
        // Compares addresses, not values: a second row with the same name and index would fail,
        // because the lookup can return only one of the two.
        EXPECT_EQ(design::find(p.name, p.index), &p);
        // The set refuses a control it already holds, so two rows that lead to the same control
        // are caught here. It also feeds the check in the other direction below.
        EXPECT_TRUE(placed.insert(c).second) << "placed twice";
        const design::Place& d = p.place;
        // A remainder of zero means a whole number of pixels. The cast is there because % takes
        // integers only.
        for (int twips : {d.left, d.top, d.width, d.height}) EXPECT_EQ(twips % static_cast<int>(kTwipsPerPixel), 0) << twips;
        EXPECT_EQ(c->left(), d.left);
        EXPECT_EQ(c->top(), d.top);
        const auto* label = dynamic_cast<const Label*>(c);
        // The corner has been checked by now; only the size is skipped, as it follows from the
        // caption and font.
        if (label && label->autoSize()) continue;
        EXPECT_EQ(c->width(), d.width);
        EXPECT_EQ(c->height(), d.height);
    }
    // The loop above goes from rows to controls, this one from controls to rows: a control added
    // to the window without a row counts 0 where 1 is expected, and a timer given a row counts 1
    // where 0 is expected.
    for (const Control* c : everyControl(window))
        EXPECT_EQ(placed.count(c), c->kind() == Kind::Timer ? 0u : 1u) << c->name() << "(" << c->index() << ")";
    EXPECT_EQ(design::find("Timer4"), nullptr);
}

// The values as they stand after create() alone, before the load step has run: Label3 still reads
// "300" here, whereas after start() it reads "3秒".
TEST(Form1Design, DesignValues) {
    TestViewer t;
    t.create();
    Form1& f = t.form();
    EXPECT_EQ(f.form.caption(), texts::kDesignCaption);
    EXPECT_TRUE(f.form.startsMaximised());
    // As a compile-time constant, its members may go into the braced list of floats below even
    // where they are integers; integers known only at run time would be a narrowing error there.
    constexpr design::Place restored = design::placeOf("Form1");
    EXPECT_EQ((std::vector<float>{f.form.left(), f.form.top(), f.form.width(), f.form.height()}),
              (std::vector<float>{restored.left, restored.top, restored.width, restored.height}));
    // Holds a reference, so each row reads the form's own timer and must not outlive the form.
    struct T { const Timer& t; int interval; bool on; };
    for (const T& x : {T{f.Timer4, 3000, false}, T{f.Timer3, 1000, true}, T{f.Timer2, 80, true}, T{f.Timer1, 1, false}}) {
        EXPECT_EQ(x.t.interval(), x.interval) << x.t.name();
        EXPECT_EQ(x.t.enabled(), x.on) << x.t.name();
    }
    EXPECT_EQ(f.Command3(0).caption(), "位置保存");
    EXPECT_EQ(f.Command3(1).caption(), "位置読込");
    EXPECT_EQ(f.Command4.caption(), "勝手表示 ﾀｲﾏｰ→");
    EXPECT_EQ(f.Command2.caption(), "製作");
    EXPECT_EQ(f.Command1.caption(), "戻る");
    EXPECT_EQ(f.jun.caption(), "新しい順から");
    EXPECT_EQ(f.AHO.caption(), "拡大する");
    EXPECT_EQ(f.jun.value(), 0);
    EXPECT_EQ(f.AHO.value(), 0);
    // The hidden list holds its own name as its single item, and the start-up test relies on this
    // to tell that the list was left alone.
    EXPECT_EQ(f.FILE2.items(), (std::vector<std::string>{"FILE2"}));
    EXPECT_EQ(f.Combo1.text(), "100%");
    EXPECT_EQ(f.Combo1.items(), (std::vector<std::string>{"100%", "50%", "150%", "200%"}));
    EXPECT_EQ(f.File1.pattern(), "*.ico;*.bmp;*.jpg;*.jpeg;*.gif;*.acg");
    // The reference to the common ScrollBar type lets vertical and horizontal bars share one
    // table.
    struct S { const ScrollBar& s; int min, max, value; };
    for (const S& x : {S{f.VScroll2, 1, 100, 30}, S{f.HScroll1, 0, 150, 0}, S{f.VScroll1, 0, 210, 0}}) {
        EXPECT_EQ(x.s.min(), x.min) << x.s.name();
        EXPECT_EQ(x.s.max(), x.max) << x.s.name();
        EXPECT_EQ(x.s.value(), x.value) << x.s.name();
    }
    EXPECT_EQ(f.Label4.caption(), "");
    EXPECT_EQ(f.Label4.alignment(), Align::Center);
    EXPECT_EQ(f.Label3.caption(), "300");
    EXPECT_EQ(f.Label1.caption(), "filename");
    EXPECT_TRUE(f.Label1.transparent());
    // Named for a screen reader where their own text does not say what they are.
    struct Named { const Control& c; const char* name; };
    for (const Named& n : {Named{f.form, "PLIX"}, Named{f.Picture1, "フォルダーパネル"}, Named{f.Drive1, "ドライブ"},
                           Named{f.Dir1, "フォルダー"}, Named{f.Picture2, "操作パネル"}, Named{f.VScroll2, "間隔"},
                           Named{f.FILE2, "順番リスト"}, Named{f.Combo1, "拡大率"}, Named{f.File1, "ファイル一覧"},
                           Named{f.HScroll1, "横スクロール"}, Named{f.VScroll1, "縦スクロール"},
                           Named{f.Label2, "位置表示"}, Named{f.Image1, "画像なし"}})
        EXPECT_EQ(n.c.accessibleName(), n.name) << n.c.name();
    // The family name is written with full-width letters and a full-width space; the same name in
    // ASCII letters is a different string and would not match.
    EXPECT_EQ(f.Label1.font().family, "ＭＳ Ｐゴシック");
    EXPECT_EQ(f.Label1.font().points, 9);
    EXPECT_TRUE(f.Label1.font().bold);
    EXPECT_EQ(f.Label2.caption(), "びゅわー");
    EXPECT_EQ(f.Label2.backColor(), 0x00404040u);
    EXPECT_EQ(f.Label2.foreColor(), 0x00FFFFFFu);
    EXPECT_TRUE(f.Label2.border());
    // 11.25 has an exact binary form (45/4), so plain equality holds without a tolerance.
    EXPECT_EQ(f.Label2.font().points, 11.25);
    // These are the labels whose width and height the placement test leaves out.
    EXPECT_TRUE(f.Label2.autoSize() && f.Label3.autoSize() && f.Label1.autoSize());
    EXPECT_FALSE(f.Image1.stretch());
    EXPECT_EQ(f.Image1.picture()->width(), 160);
    EXPECT_EQ(f.Image2.picture()->width(), 242);
    // Asserted, not just expected, so that the test stops here if the menu bar differs.
    ASSERT_EQ(f.form.menus().size(), 1u);
    EXPECT_EQ(f.aaa000.caption(), "メニュー");
    ASSERT_EQ(f.aaa000.items().size(), 1u);
    EXPECT_EQ(f.eeeeee.caption(), "end");
    EXPECT_EQ(f.eeeeee.shortcut(), 120);
}

TEST(StartUp, LoadSetsTheIntervalAndPointsTheFolderListAtTheWorkingFolder) {
    TestViewer t;
    t.s.files.addFile("/home/u/pics/a.jpg");
    // The file and the working folder must be in place before start(), because the load reads them
    // to fill Dir1 and File1.
    t.s.files.setWorkingFolder("/home/u/pics");
    t.start();
    EXPECT_EQ(t.form().Label3.caption(), "3秒");
    EXPECT_EQ(t.form().Timer4.interval(), 3000);
    EXPECT_EQ(t.form().Dir1.path(), "/home/u/pics");
    // a.jpg is listed because it lies in the working folder and matches *.jpg in File1's pattern.
    EXPECT_EQ(t.form().File1.items(), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(t.state().MarqueeText, texts::introText());
    // Selecting the drive left the path unchanged, so no folder change ran.
    EXPECT_TRUE(t.form().File1.visible());
    // Together with the unchanged item below, this shows that start-up leaves the ordinary file
    // list in use and the ordered one untouched.
    EXPECT_FALSE(t.form().FILE2.visible());
    EXPECT_EQ(t.form().FILE2.items(), (std::vector<std::string>{"FILE2"}));
}

TEST(StartUp, ExitEndsTheProgramFromTheMenu) {
    TestViewer t;
    t.start();
    t.form().eeeeee.click();
    // The exit is counted instead of ending the test process, so the count also shows that one
    // click asks for it exactly once.
    EXPECT_EQ(t.s.exit.exits, 1);
}
