// The real window bound to the viewer's controls, on Qt's offscreen platform.
// The controls are the window's own (Form1) with nothing routed, so each test
// sees only what the binding does.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "form/design.h"
#include "form/form1.h"
#include "qt/services/qt_fonts.h"
#include "qt/widgets/qt_binding.h"
#include "qt/widgets/qt_geometry.h"
#include "qt/widgets/qt_widgets.h"
#include "support/test_viewer.h"

// Readable rectangles in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

using namespace plix;

namespace {

// The services, with a small tree of folders on two volumes, made before the window.
struct Services {
    Services() {
        s.files.addFolder("/photos/2023");
        s.files.addFolder("/photos/old");
        s.files.addFolder("/media/usb");
        s.files.addFile("/photos/a.jpg");
        s.files.setVolumes({{"/", ""}, {"/media/usb", "USB"}});
        s.files.setWorkingFolder("/photos");
    }
    test::TestServices s;
};

class WindowTest : public ::testing::Test, protected Services {
protected:
    WindowTest() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window.mainWindow()));
    }

    template <class W>
    W* widget(const Control& c) {
        auto* w = dynamic_cast<W*>(window.widgetOf(c));
        EXPECT_NE(w, nullptr) << c.name();
        return w;
    }
    // Stacking place among the siblings: higher is drawn above.
    static int level(const QWidget* w) {
        return static_cast<int>(w->parentWidget()->children().indexOf(const_cast<QWidget*>(w)));
    }

    BuiltInPictures pictures = test::testPictures();
    Form1 f{s.clock, s.queries, s.metrics, pictures};
    qt::WindowBinding window{f.form, s.exit};
};

// The entry a list view shows selected (-1 none); the entry under its
// keyboard (Qt's current index) is that one only while it has the focus.
QModelIndex selectedIn(const QAbstractItemView* view) {
    const QModelIndexList rows = view->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}
int selectedRow(const QAbstractItemView* view) { return selectedIn(view).row(); }

}  // namespace

TEST_F(WindowTest, ControlsTakeTheirPlacesInPixels) {
    // The labels that size themselves to their captions: the design gives their corners.
    struct Sized { const Control* control; QSize px; };
    const Sized sized[] = {{&f.Label3, {22, 15}}, {&f.Label1, {52, 15}}, {&f.Label2, {30, 17}}};
    for (const design::Placed& p : design::kPlaces) {
        if (p.name == f.form.name()) continue;  // the window is laid out by the toolkit
        SCOPED_TRACE(std::string(p.name) + "(" + std::to_string(p.index) + ")");
        const Control* control = controlNamed(f.form, p.name, p.index);
        ASSERT_NE(control, nullptr);
        QWidget* w = window.widgetOf(*control);
        ASSERT_NE(w, nullptr);
        const design::Place& d = p.place;
        const int perPixel = static_cast<int>(kTwipsPerPixel);
        QSize size(d.width / perPixel, d.height / perPixel);
        for (const Sized& label : sized)
            if (label.control == control) size = label.px;
        // Inside a panel the places count from inside its border.
        const QPoint corner = dynamic_cast<qt::PanelFrame*>(w->parentWidget())
                                  ? QPoint(qt::PanelFrame::kBorder, qt::PanelFrame::kBorder)
                                  : QPoint();
        EXPECT_EQ(w->geometry().translated(-corner), QRect(QPoint(d.left / perPixel, d.top / perPixel), size));
        EXPECT_EQ(w->isVisibleTo(&window.mainWindow()), control->visible());
    }
    // Panel children count from inside the panel's border.
    EXPECT_EQ(window.widgetOf(f.Drive1)->mapTo(window.widgetOf(f.Picture1), QPoint(0, 0)),
              QPoint(7 + qt::PanelFrame::kBorder, 7 + qt::PanelFrame::kBorder));
    // The window's own controls lie in the client area below the menu bar.
    EXPECT_EQ(window.widgetOf(f.Picture1)->parentWidget(), &window.clientArea());
    EXPECT_EQ(window.clientArea().geometry().top(), window.mainWindow().menuWidget()->geometry().bottom() + 1);

    // A model move moves the widget.
    f.Command1.move(150, 300, 900, 450);
    EXPECT_EQ(window.widgetOf(f.Command1)->geometry(),
              QRect(10 + qt::PanelFrame::kBorder, 20 + qt::PanelFrame::kBorder, 60, 30));
}

TEST_F(WindowTest, PanelsLieAboveTheWindowsDrawingsAndEarlierAboveLater) {
    QWidget* picture1 = window.widgetOf(f.Picture1);
    QWidget* picture2 = window.widgetOf(f.Picture2);
    QWidget* banner = window.widgetOf(f.Image2);
    QWidget* badge = window.widgetOf(f.Label2);
    QWidget* picture = window.widgetOf(f.Image1);
    EXPECT_GT(level(picture1), level(picture2));
    EXPECT_GT(level(picture2), level(banner));
    EXPECT_GT(level(banner), level(badge));
    EXPECT_GT(level(badge), level(picture));

    // Seen on screen: the badge at (0, 0) under the folder panel; the banner
    // over the badge over the picture once they share a place.
    QWidget& client = window.clientArea();
    EXPECT_TRUE(picture1->isAncestorOf(client.childAt(2, 2)) || client.childAt(2, 2) == picture1);
    f.Picture1.setVisible(false);
    EXPECT_EQ(client.childAt(2, 2), badge);
    f.Image1.move(0, 0, 2400, 2265);
    f.Image2.setVisible(true);
    f.Image2.move(0, 0, 3630, 1200);
    EXPECT_EQ(client.childAt(2, 2), banner);
    EXPECT_EQ(client.childAt(2, 100), picture);

    // In the control panel Command2 covers Command1 where they overlap.
    QWidget* inner = window.widgetOf(f.Command1)->parentWidget();
    EXPECT_EQ(inner->childAt(10, 28), window.widgetOf(f.Command2));
    EXPECT_EQ(inner->childAt(10, 10), window.widgetOf(f.Command1));
}

TEST_F(WindowTest, KeysReachTheWindowOnlyWhenNoControlHasTheFocus) {
    std::vector<int> keys;
    f.form.KeyDown.connect([&](int code) { keys.push_back(code); });
    QWidget* list = window.widgetOf(f.File1);
    list->setFocus();
    ASSERT_EQ(window.mainWindow().focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_F5);  // left alone by the list: still not the window's
    QTest::keyClick(list, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_TRUE(keys.empty());

    // Both panels hidden: no shown control can take the focus, the window holds it.
    f.Picture1.setVisible(false);
    f.Picture2.setVisible(false);
    QWidget* focus = window.mainWindow().focusWidget();
    ASSERT_EQ(focus, &window.clientArea());
    QTest::keyClick(focus, Qt::Key_Left);
    QTest::keyClick(focus, Qt::Key_Insert, Qt::KeypadModifier);  // keypad 0, Num Lock off
    QTest::keyClick(focus, Qt::Key_Minus, Qt::KeypadModifier | Qt::ShiftModifier);  // Shift, then keypad -
    QTest::keyClick(focus, Qt::Key_S);
    const std::vector<int> expected{37, 45, 16, 109, 83};
    EXPECT_EQ(keys, expected);

    // Shown again, the panel's controls can have the keys once they take the focus.
    f.Picture2.setVisible(true);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(keys.size(), expected.size());
}

TEST_F(WindowTest, ClickingAListEntrySelectsItAndRaisesClick) {
    f.File1.setItems({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    int clicks = 0;
    f.File1.Click.connect([&] { ++clicks; });
    auto* view = widget<QListView>(f.File1);
    ASSERT_EQ(view->model()->rowCount(), 4);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
    EXPECT_EQ(f.File1.listIndex(), 2);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(view, Qt::Key_Down);  // cursor keys select as well
    EXPECT_EQ(f.File1.listIndex(), 3);
    EXPECT_EQ(clicks, 2);

    // Code selects: the view follows, and its own change does not come back.
    f.File1.setListIndex(0);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(selectedRow(view), 0);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(0, {}));

    f.File1.setItems({"x.bmp"});  // refilled: nothing selected
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_EQ(clicks, 3);
}

TEST_F(WindowTest, AHundredThousandEntriesFillTheListAtOnce) {
    std::vector<std::string> many;
    for (int i = 0; i < 100000; ++i) many.push_back("picture" + std::to_string(i) + ".jpg");
    f.File1.setItems(std::move(many));
    auto* view = widget<QListView>(f.File1);
    EXPECT_EQ(view->model()->rowCount(), 100000);
    f.File1.setListIndex(99999);
    EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(view->model()->index(99999, 0))));
    EXPECT_EQ(view->model()->index(99999, 0).data().toString(), QStringLiteral("picture99999.jpg"));
}

// While the control panel is hidden the list's entry changes at every step;
// the list is brought to it when the panel shows again.
TEST_F(WindowTest, AListHiddenWhileItsEntryChangesShowsThatEntryOnceShown) {
    std::vector<std::string> many;
    for (int i = 0; i < 500; ++i) many.push_back("picture" + std::to_string(i) + ".jpg");
    f.File1.setItems(std::move(many));
    auto* view = widget<QListView>(f.File1);
    auto inSight = [&](int row) { return view->viewport()->rect().intersects(view->visualRect(view->model()->index(row, 0))); };
    f.Picture2.setVisible(false);
    for (int row : {120, 310, 450}) f.File1.setListIndex(row);
    EXPECT_EQ(selectedRow(view), 450);
    f.Picture2.setVisible(true);
    EXPECT_TRUE(inSight(450));
    f.File1.setListIndex(3);  // shown: at once
    EXPECT_TRUE(inSight(3));
    EXPECT_FALSE(inSight(450));
}

TEST_F(WindowTest, TypingInTheZoomFieldRaisesChangeButAPickDoesNot) {
    int changes = 0;
    f.Combo1.Change.connect([&] { ++changes; });
    auto* combo = widget<QComboBox>(f.Combo1);
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentText(), QStringLiteral("100%"));

    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "25");
    EXPECT_EQ(f.Combo1.text(), "25");
    EXPECT_EQ(changes, 2);  // one per key, as typed

    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);  // the next entry, picked without typing
    EXPECT_EQ(f.Combo1.text(), combo->currentText().toStdString());
    EXPECT_EQ(changes, 2);

    f.Combo1.setText("150%");  // code sets the text: the field shows it, no Change
    EXPECT_EQ(combo->currentText(), QStringLiteral("150%"));
    EXPECT_EQ(changes, 2);
}

TEST_F(WindowTest, ScrollBarsFollowTheModelWithoutEcho) {
    int changes = 0;
    f.HScroll1.Change.connect([&] { ++changes; });
    auto* bar = widget<QScrollBar>(f.HScroll1);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 150);
    EXPECT_EQ(bar->pageStep(), 1);

    f.HScroll1.setValue(40);
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(changes, 1);

    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);  // a click in the trough
    EXPECT_EQ(f.HScroll1.value(), 41);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);  // an arrow click
    EXPECT_EQ(f.HScroll1.value(), 40);
    EXPECT_EQ(changes, 3);
}

TEST_F(WindowTest, UserActionsSetTheModel) {
    int clicks = 0, boxClicks = 0, pictureClicks = 0;
    f.Command4.Click.connect([&](int) { ++clicks; });
    f.Command3(1).Click.connect([&](int index) { clicks += 10 * index; });
    f.jun.Click.connect([&] { ++boxClicks; });
    f.Image1.Click.connect([&] { ++pictureClicks; });

    QTest::mouseClick(window.widgetOf(f.Command4), Qt::LeftButton);
    QTest::mouseClick(window.widgetOf(f.Command3(1)), Qt::LeftButton);
    EXPECT_EQ(clicks, 11);

    auto* box = widget<QCheckBox>(f.jun);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center() - QPoint(box->width() / 2 - 6, 0));
    EXPECT_EQ(f.jun.value(), 1);
    EXPECT_EQ(boxClicks, 1);
    f.jun.setValue(0);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(boxClicks, 2);

    QTest::mouseClick(window.widgetOf(f.Image1), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(pictureClicks, 1);
}

TEST_F(WindowTest, TheWindowFollowsItsModelAndReportsItsOuterSize) {
    QMainWindow& main = window.mainWindow();
    EXPECT_EQ(main.windowTitle().toStdString(), f.form.caption());
    f.form.setCaption("   marquee");
    EXPECT_EQ(main.windowTitle(), QStringLiteral("   marquee"));
    EXPECT_FALSE(main.windowIcon().isNull());

    int resizes = 0;
    f.form.Resize.connect([&] { ++resizes; });
    main.resize(640, 480);
    EXPECT_TRUE(QTest::qWaitFor([&] { return resizes > 0; }, 5000));
    EXPECT_EQ(f.form.width(), qt::toTwips(main.frameGeometry().width()));
    EXPECT_EQ(f.form.height(), qt::toTwips(main.frameGeometry().height()));
    EXPECT_EQ(main.size(), QSize(640, 480));  // the model's outer size is not applied back

    // A picture view placed far off keeps its widget inside the client area.
    f.Image1.setStretch(true);
    f.Image1.move(-15.0f * 100000, 0, 15.0f * 400000, 15.0f * 300000);
    EXPECT_EQ(window.widgetOf(f.Image1)->geometry(), window.clientArea().rect());
}

TEST_F(WindowTest, TheFolderListOpensARowOnDoubleClickOrEnter) {
    int changes = 0;
    f.Dir1.Change.connect([&] { ++changes; });
    auto* view = widget<QListView>(f.Dir1);
    auto row = [&](int r) { return view->model()->index(r, 0); };
    // The chain from the root to the current folder, then its subfolders.
    ASSERT_EQ(view->model()->rowCount(), 4);
    EXPECT_EQ(row(1).data().toString(), QStringLiteral("photos"));
    EXPECT_EQ(row(2).data().toString(), QStringLiteral("2023"));
    EXPECT_EQ(selectedRow(view), 1);  // the current folder stands out
    EXPECT_TRUE(view->selectionModel()->isRowSelected(1, {}));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row(3)).center());
    EXPECT_EQ(changes, 0);  // one click only points at the row
    // A double click as the window system sends one: press, release, double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row(2)).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row(2)).center());
    EXPECT_EQ(f.Dir1.path(), "/photos/2023");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(view->model()->rowCount(), 3);  // "/", "photos", "2023"
    EXPECT_EQ(selectedRow(view), 2);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(f.Dir1.path(), "/photos");
    EXPECT_EQ(changes, 2);
}

TEST_F(WindowTest, TheDriveListOffersTheVolumesAndTakesAPick) {
    int changes = 0;
    f.Drive1.Change.connect([&] { ++changes; });
    auto* drives = widget<QComboBox>(f.Drive1);
    ASSERT_EQ(drives->count(), 2);
    EXPECT_EQ(drives->currentText(), QStringLiteral("/"));
    EXPECT_EQ(drives->itemText(1), QStringLiteral("/media/usb [USB]"));

    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_Down);  // picks the next volume
    EXPECT_EQ(f.Drive1.drive(), "/media/usb");
    EXPECT_EQ(changes, 1);

    f.Drive1.setDrive("/");  // code sets the drive: the field follows
    EXPECT_EQ(drives->currentIndex(), 0);

    // Volumes mounted since are there when the list drops down.
    s.files.addFolder("/media/cd");
    s.files.setVolumes({{"/", ""}, {"/media/usb", "USB"}, {"/media/cd", "CD"}});
    drives->showPopup();
    EXPECT_EQ(drives->count(), 3);
    EXPECT_EQ(drives->currentIndex(), 0);
    drives->hidePopup();
    EXPECT_EQ(changes, 2);
}

// In both tables a case's state is what the model holds and what its widget
// shows, as "model|widget".
TEST_F(WindowTest, AModelChangeReachesEachKindOfWidgetAndRaisesOnlyTheSettersEvent) {
    auto* label = widget<QLabel>(f.Label1);
    auto* box = widget<QCheckBox>(f.jun);
    auto* bar = widget<QScrollBar>(f.VScroll1);
    auto* files = widget<QListView>(f.File1);
    auto* combo = widget<QComboBox>(f.Combo1);
    auto* folders = widget<QListView>(f.Dir1);
    auto* drives = widget<QComboBox>(f.Drive1);
    auto n = [](auto v) { return std::to_string(v); };
    auto text = [](const QString& t) { return t.toStdString(); };
    struct Case {
        const char* kind;
        Signal<>& event;
        std::function<void()> change;
        std::function<std::string()> state;
        std::string expected;
        int events;  // the setter's own
    };
    const Case table[] = {
        {"label", f.Label1.Change, [&] { f.Label1.setCaption("p1.bmp"); },
         [&] { return f.Label1.caption() + "|" + text(label->text()); }, "p1.bmp|p1.bmp", 1},
        {"check box", f.jun.Click, [&] { f.jun.setValue(1); },
         [&] { return n(f.jun.value()) + "|" + n(box->isChecked()); }, "1|1", 1},
        {"scroll bar", f.VScroll1.Change, [&] { f.VScroll1.setValue(7); },
         [&] { return n(f.VScroll1.value()) + "|" + n(bar->value()); }, "7|7", 1},
        {"list", f.File1.Click, [&] { f.File1.setItems({"a.jpg", "b.jpg"}); f.File1.setListIndex(1); },
         [&] { return n(f.File1.listIndex()) + "|" + n(selectedRow(files)); }, "1|1", 1},
        {"combo entries", f.Combo1.Change, [&] { f.Combo1.addItem("800%"); },
         [&] { return n(f.Combo1.items().size()) + "|" + n(combo->count()) + " " + text(combo->currentText()); },
         "5|5 100%", 0},
        {"folder list", f.Dir1.Change, [&] { f.Dir1.setPath("/photos/old"); },
         [&] { return f.Dir1.path() + "|" + text(selectedIn(folders).data().toString()); }, "/photos/old|old", 1},
        {"drive list", f.Drive1.Change, [&] { f.Drive1.setDrive("/media/usb"); },
         [&] { return f.Drive1.drive() + "|" + text(drives->currentText()); }, "/media/usb|/media/usb [USB]", 1},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.kind);
        int events = 0;
        const std::size_t id = c.event.connect([&] { ++events; });
        c.change();
        EXPECT_EQ(c.state(), c.expected);
        EXPECT_EQ(events, c.events);
        c.event.disconnect(id);
    }
}

// A handler that answers the user's first change by setting the control
// back: the widget shows what the model holds, each change raises one event,
// and the next change by the user is taken as well.
TEST_F(WindowTest, AUsersChangeOfEachKindReachesTheModelOnceEvenWhenAHandlerSetsItBack) {
    f.File1.setItems({"a.jpg", "b.jpg", "c.jpg"});
    auto* box = widget<QCheckBox>(f.jun);
    auto* bar = widget<QScrollBar>(f.HScroll1);
    auto* files = widget<QListView>(f.File1);
    auto* combo = widget<QComboBox>(f.Combo1);
    auto* folders = widget<QListView>(f.Dir1);
    auto* drives = widget<QComboBox>(f.Drive1);
    auto n = [](auto v) { return std::to_string(v); };
    auto text = [](const QString& t) { return t.toStdString(); };
    auto clickBox = [&] {
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center() - QPoint(box->width() / 2 - 6, 0));
    };
    auto clickRow = [&](int r) {
        const QPoint at = files->visualRect(files->model()->index(r, 0)).center();
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
    };
    auto type = [&](const char* t) { combo->lineEdit()->selectAll(); QTest::keyClicks(combo->lineEdit(), t); };
    auto nextDrive = [&] { drives->setFocus(); QTest::keyClick(drives, Qt::Key_Down); };
    auto openFolder = [&](int r) {
        const QPoint at = folders->visualRect(folders->model()->index(r, 0)).center();
        QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, at);
    };
    struct Case {
        const char* kind;
        Signal<>& event;
        std::function<void()> setBack, first, second;
        std::function<std::string()> state;
        std::string afterFirst, afterSecond;
        int eventsAfterFirst;  // the user's change and the handler's
    };
    const Case table[] = {
        {"check box", f.jun.Click, [&] { f.jun.setValue(0); }, clickBox, clickBox,
         [&] { return n(f.jun.value()) + "|" + n(box->isChecked()); }, "0|0", "1|1", 2},
        {"scroll bar", f.HScroll1.Change, [&] { f.HScroll1.setValue(100); },
         [&] { bar->triggerAction(QAbstractSlider::SliderToMaximum); },
         [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); },
         [&] { return n(f.HScroll1.value()) + "|" + n(bar->value()); }, "100|100", "99|99", 2},
        {"list", f.File1.Click, [&] { f.File1.setListIndex(0); }, [&] { clickRow(2); }, [&] { clickRow(1); },
         [&] { return n(f.File1.listIndex()) + "|" + n(selectedRow(files)); }, "0|0", "1|1", 2},
        {"zoom field", f.Combo1.Change, [&] { f.Combo1.setText("100%"); }, [&] { type("5"); }, [&] { type("7"); },
         [&] { return f.Combo1.text() + "|" + text(combo->lineEdit()->text()); }, "100%|100%", "7|7", 1},
        {"drive list", f.Drive1.Change, [&] { f.Drive1.setDrive("/"); }, nextDrive, nextDrive,
         [&] { return f.Drive1.drive() + "|" + text(drives->currentText()); }, "/|/", "/media/usb|/media/usb [USB]", 2},
        {"folder list", f.Dir1.Change, [&] { f.Dir1.setPath("/photos"); },
         [&] { openFolder(2); }, [&] { openFolder(3); },
         [&] { return f.Dir1.path() + "|" + text(selectedIn(folders).data().toString()); }, "/photos|photos",
         "/photos/old|old", 2},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.kind);
        int events = 0;
        bool setBack = true;
        const std::size_t id = c.event.connect([&] {
            ++events;
            if (std::exchange(setBack, false)) c.setBack();
        });
        c.first();
        EXPECT_EQ(c.state(), c.afterFirst);
        EXPECT_EQ(events, c.eventsAfterFirst);
        c.second();
        EXPECT_EQ(c.state(), c.afterSecond);
        EXPECT_EQ(events, c.eventsAfterFirst + 1);
        c.event.disconnect(id);
    }
}

// However an entry is chosen (a click, the cursor keys, an assistive tool
// pressing the entry or selecting its row), it reaches the model the one way
// a click does: it is selected and Click is raised once.
TEST_F(WindowTest, AnEntryChosenThroughTheAccessibilityInterfaceOpensAsAClickDoes) {
    f.File1.setItems({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    int clicks = 0;
    f.File1.Click.connect([&] { ++clicks; });
    auto* view = widget<QListView>(f.File1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    auto press = [&](int row) {
        QAccessibleInterface* cell = table->cellAt(row, 0);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        const QStringList actions = cell->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        cell->actionInterface()->doAction(actions.first());
    };

    press(2);
    EXPECT_EQ(f.File1.listIndex(), 2);
    EXPECT_EQ(clicks, 1);
    table->selectRow(3);
    EXPECT_EQ(f.File1.listIndex(), 3);
    EXPECT_EQ(clicks, 2);
    press(3);  // the one selected: nothing new is chosen
    EXPECT_EQ(f.File1.listIndex(), 3);
    EXPECT_EQ(clicks, 2);
    // A click after them is one more choice, told once.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(f.File1.listIndex(), 0);
    EXPECT_EQ(clicks, 3);
}

// The focus moving into a list chooses nothing; the cursor keys then choose
// from the first entry on, or from the one selected. Only the list with the
// focus has an entry under the keyboard.
TEST_F(WindowTest, TakingTheFocusChoosesNothingAndTheKeysChooseFromTheSelection) {
    f.File1.setItems({"a.jpg", "b.jpg", "c.jpg"});
    int clicks = 0;
    f.File1.Click.connect([&] { ++clicks; });
    auto* view = widget<QListView>(f.File1);
    auto* folders = widget<QListView>(f.Dir1);
    window.mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.mainWindow()));

    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(f.File1.listIndex(), -1);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_FALSE(folders->currentIndex().isValid());  // its selected folder is not under the keyboard
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(f.File1.listIndex(), 0);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(f.File1.listIndex(), 1);
    EXPECT_EQ(clicks, 2);

    // Away and back: the keys go on from the selected entry.
    folders->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_EQ(folders->currentIndex().row(), selectedRow(folders));
    f.File1.setListIndex(2);  // chosen by code meanwhile
    EXPECT_EQ(clicks, 3);
    view->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(view->currentIndex().row(), 2);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(f.File1.listIndex(), 1);
    EXPECT_EQ(clicks, 4);
}

// Tab goes through the folder panel from top to bottom, then the control
// panel by rows, top to bottom and left to right, then to the window; Shift+Tab
// goes back the same way.
TEST_F(WindowTest, TabGoesThroughTheControlsInReadingOrder) {
    window.mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.mainWindow()));
    const std::vector<QWidget*> order{
        window.widgetOf(f.Drive1), window.widgetOf(f.Dir1), window.widgetOf(f.Command3(0)),
        window.widgetOf(f.Command3(1)), window.widgetOf(f.Command1), window.widgetOf(f.VScroll2),
        window.widgetOf(f.VScroll1), window.widgetOf(f.File1), window.widgetOf(f.Command2),
        window.widgetOf(f.Command4), window.widgetOf(f.AHO), window.widgetOf(f.Combo1),
        window.widgetOf(f.jun), window.widgetOf(f.HScroll1), &window.clientArea()};
    auto focused = [&] {
        QWidget* w = QApplication::focusWidget();
        // The zoom field's text box holds its focus.
        if (w && w->parentWidget() == window.widgetOf(f.Combo1)) w = w->parentWidget();
        return w;
    };
    order.back()->setFocus(Qt::OtherFocusReason);
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), next) << (focused() ? focused()->metaObject()->className() : "none");
    }
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), *it) << (focused() ? focused()->metaObject()->className() : "none");
    }
}

// What an assistive tool is told of the controls: their names and roles, the
// zoom field's text as its value, the picture named as the model names it.
TEST_F(WindowTest, ControlsAreNamedForAssistiveToolsWithTheirRoles) {
    struct Told { const Control& c; QAccessible::Role role; const char* name; };
    const Told told[] = {
        {f.Picture1, QAccessible::Grouping, "フォルダーパネル"}, {f.Picture2, QAccessible::Grouping, "操作パネル"},
        {f.Drive1, QAccessible::ComboBox, "ドライブ"}, {f.Dir1, QAccessible::List, "フォルダー"},
        {f.File1, QAccessible::List, "ファイル一覧"}, {f.FILE2, QAccessible::List, "順番リスト"},
        {f.VScroll2, QAccessible::ScrollBar, "間隔"}, {f.HScroll1, QAccessible::ScrollBar, "横スクロール"},
        {f.VScroll1, QAccessible::ScrollBar, "縦スクロール"}, {f.Combo1, QAccessible::ComboBox, "拡大率"},
        {f.Command1, QAccessible::Button, "戻る"}, {f.jun, QAccessible::CheckBox, "新しい順から"},
        {f.Label2, QAccessible::StaticText, "位置表示"}, {f.Image1, QAccessible::Graphic, "画像なし"},
    };
    for (const Told& t : told) {
        SCOPED_TRACE(t.c.name());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window.widgetOf(t.c));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), t.role);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(t.name));
    }
    QAccessibleInterface* zoom = QAccessible::queryAccessibleInterface(window.widgetOf(f.Combo1));
    EXPECT_EQ(zoom->text(QAccessible::Value), QStringLiteral("100%"));
    f.Combo1.setText("200%");
    EXPECT_EQ(zoom->text(QAccessible::Value), QStringLiteral("200%"));
    EXPECT_EQ(zoom->text(QAccessible::Name), QStringLiteral("拡大率"));
    // Hidden, the ordered list is not offered as shown.
    QAccessibleInterface* ordered = QAccessible::queryAccessibleInterface(window.widgetOf(f.FILE2));
    EXPECT_TRUE(ordered->state().invisible);
    // Nor is its entry "FILE2": hidden, the list offers none on show.
    auto entryShown = [&] {
        QAccessibleInterface* entry = ordered->child(0);
        return entry && !entry->state().invisible;
    };
    EXPECT_FALSE(entryShown());
    f.FILE2.setListIndex(0);  // selected while hidden, and once shown
    f.FILE2.setVisible(true);
    ASSERT_TRUE(entryShown());
    EXPECT_EQ(ordered->child(0)->text(QAccessible::Name), QStringLiteral("FILE2"));
    EXPECT_TRUE(ordered->child(0)->state().selected);
    f.Picture2.setVisible(false);  // hidden with its panel
    EXPECT_FALSE(entryShown());
    EXPECT_EQ(selectedRow(widget<QListView>(f.FILE2)), 0);

    f.Image1.setAccessibleName("p1.jpg");
    f.form.setAccessibleName("PLIX — p1.jpg");
    f.form.setCaption("a fragment of the scrolling title");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.widgetOf(f.Image1))->text(QAccessible::Name),
              QStringLiteral("p1.jpg"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window.mainWindow())->text(QAccessible::Name),
              QStringLiteral("PLIX — p1.jpg"));
}

TEST(WindowMenu, TheEndItemRunsOnF9WhereverTheFocusIs) {
    test::TestServices s;
    BuiltInPictures pictures = test::testPictures();
    Form1 f{s.clock, s.queries, s.metrics, pictures};
    qt::WindowBinding window{f.form, s.exit};
    int ends = 0;
    f.eeeeee.Click.connect([&] { ++ends; });
    window.show();
    QMainWindow& main = window.mainWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    QWidget* list = window.widgetOf(f.File1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F9);
    EXPECT_EQ(ends, 1);
    f.Picture1.setVisible(false);
    f.Picture2.setVisible(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    EXPECT_EQ(ends, 2);

    ASSERT_EQ(main.menuBar()->actions().size(), 1);
    EXPECT_EQ(main.menuBar()->actions()[0]->text(), QStringLiteral("メニュー"));
    main.close();  // closing the window runs the exit
    EXPECT_EQ(s.exit.exits, 1);
}

TEST(WindowLabels, SelfSizingLabelsHoldTheirTextInTheFontTheyAreDrawnWith) {
    test::TestServices s;
    qt::QtTextMetrics metrics;
    BuiltInPictures pictures = test::testPictures();
    Form1 f{s.clock, s.queries, metrics, pictures};
    qt::WindowBinding window{f.form, s.exit};
    f.Label2.setCaption("12/345");
    for (const Label* l : {&f.Label1, &f.Label2, &f.Label3}) {
        SCOPED_TRACE(l->name());
        auto* label = dynamic_cast<QLabel*>(window.widgetOf(*l));
        ASSERT_NE(label, nullptr);
        const QSize need = label->sizeHint();
        EXPECT_GE(label->width(), need.width());
        EXPECT_GE(label->height(), need.height());
        EXPECT_LE(label->width(), need.width() + 2 * qt::kLabelPadding + 2);
    }
    auto* badge = dynamic_cast<QLabel*>(window.widgetOf(f.Label2));
    EXPECT_EQ(badge->palette().color(QPalette::Window), QColor(0x40, 0x40, 0x40));
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_EQ(badge->frameWidth(), qt::kLabelBorder);
    EXPECT_FALSE(window.widgetOf(f.Label1)->autoFillBackground());
}
