/*
 * Builds Qt widgets from a window's control model and keeps the two in step. The constructor walks
 * the model once: the main window with its menus first, then the children, going down into panels.
 * After that, a change in the model arrives through the control's changed signal and is sent on to
 * the widget's geometry, visibility or remaining properties. User input goes the other way, from
 * Qt signals and callbacks into the model's setters, and where the model ends up with another
 * value the widget is put back to it. Signal blockers and a flag keep such copying from being
 * taken for user input. The callbacks hold plain pointers and references into the model, so the
 * window and its controls must outlive the binding.
 */
#include "qt_binding.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include <functional>

#include "qt_fonts.h"
#include "qt_geometry.h"
#include "qt_image.h"
#include "qt_keys.h"
#include "qt_widgets.h"

namespace plix::qt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Every result is aligned to the top, so text shorter than its label starts at the upper edge.
// Left, and a value outside the enum, take the return at the end.
Qt::Alignment alignmentOf(Align a) {
    switch (a) {
    case Align::Center: return Qt::AlignHCenter | Qt::AlignTop;
    case Align::Right: return Qt::AlignRight | Qt::AlignTop;
    case Align::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// Labels and picture views are drawn on their container; every other kind
// is a control of its own, drawn above them.
bool drawnOnContainer(Kind k) { return k == Kind::Label || k == Kind::PictureView; }

// A picture that yields no image gives an empty icon, so callers need no null check of their own.
QIcon iconOf(const PicturePtr& picture) {
    PictureImage img;
    img.set(picture);
    if (img.image().isNull()) return {};
    return QIcon(QPixmap::fromImage(img.image()));
}

}  // namespace

// One control and its widget: the model's `changed` connection, how the
// widget takes the control's place, and how it follows the other properties.
struct WindowBinding::Bound {
    Control* control = nullptr;
    QWidget* widget = nullptr;
    // The id that connect returned; the destructor needs it to take the slot off the control
    // again.
    std::size_t connection = 0;
    // Stays empty for the window itself, so its Geometry changes move nothing. For a control,
    // bindControl fills it in and runs it once.
    std::function<void()> place;           // Geometry
    std::function<void(Prop)> follow;      // everything but Geometry and Visible
    bool syncing = false;                  // the model is being copied to the widget
};

WindowBinding::WindowBinding(Window& window, IExit& exit)
    : window_(window), exit_(exit), main_(new MainWindow), client_(new ClientArea(main_)) {
    main_->setCentralWidget(client_);
    bindWindow();
    bindChildren(window_, client_);
}

// The slots go first, since they hold this and the Bound pointers while the controls live on.
// Deleting main_ then takes the child widgets with it, and bound_ is still whole at that point, so
// a widget signal sent during the teardown finds its Bound alive.
WindowBinding::~WindowBinding() {
    for (auto& b : bound_) b->control->changed.disconnect(b->connection);
    delete main_;
}

QMainWindow& WindowBinding::mainWindow() const { return *main_; }
QWidget& WindowBinding::clientArea() const { return *client_; }

// Gives nullptr for a control that got no widget, such as a timer; for the window it gives the
// main window.
QWidget* WindowBinding::widgetOf(const Control& c) const {
    auto it = widgets_.find(&c);
    return it == widgets_.end() ? nullptr : it->second;
}

void WindowBinding::show() {
    if (window_.startsMaximised()) main_->showMaximized();
    else main_->show();
}

// Each Bound has its own heap allocation, because the slot and the callers keep its address while
// bound_ grows, also during the recursion into a panel. The caller fills in place and follow
// afterwards; until then the null checks let changes pass without effect.
WindowBinding::Bound& WindowBinding::track(Control& c, QWidget* w) {
    auto b = std::make_unique<Bound>();
    Bound* raw = b.get();
    raw->control = &c;
    raw->widget = w;
    raw->connection = c.changed.connect([this, raw](Prop p) {
        if (p == Prop::Geometry) {
            if (raw->place) raw->place();
        } else if (p == Prop::Visible && raw->widget && raw->control != &window_) {
            raw->widget->setVisible(raw->control->visible());
            // The widget just hidden may have held the focus, or been the parent of the one that
            // did.
            if (!raw->control->visible()) keepFocusShown();
        } else if (raw->follow) {
            raw->follow(p);
        }
    });
    bound_.push_back(std::move(b));
    if (w) widgets_[&c] = w;
    return *raw;
}

// ---------------------------------------------------------------- The window

void WindowBinding::bindWindow() {
    Bound& b = track(window_, main_);
    main_->setWindowTitle(qs(window_.caption()));
    main_->setWindowIcon(iconOf(window_.icon()));
    b.follow = [this](Prop p) {
        if (p == Prop::Caption) main_->setWindowTitle(qs(window_.caption()));
        else if (p == Prop::Picture) main_->setWindowIcon(iconOf(window_.icon()));
    };
    // The window's own Geometry changes come from the toolkit (its outer
    // size after a resize); only the restored client area is taken, once.

    for (MenuItem* top : window_.menus()) {
        // A top entry without items becomes an action on the bar itself, which clicks at once
        // rather than opening an empty menu. The menu tree is read once here, and the actions keep
        // the item pointers.
        if (top->items().empty()) {
            QAction* a = main_->menuBar()->addAction(qs(top->caption()));
            QObject::connect(a, &QAction::triggered, main_, [top] { top->click(); });
            continue;
        }
        QMenu* menu = main_->menuBar()->addMenu(qs(top->caption()));
        for (MenuItem* item : top->items()) {
            QAction* a = menu->addAction(qs(item->caption()));
            if (item->shortcut()) {
                a->setShortcut(shortcutOf(item->shortcut()));
                main_->addAction(a);  // active wherever the focus is in the window
            }
            QObject::connect(a, &QAction::triggered, main_, [item] { item->click(); });
        }
    }

    // The model gives the client area, while setGeometry takes the window without its frame but
    // with the menu bar. The bar's height is therefore added: a client of 400 by 300 under a bar
    // 22 high asks for 400 by 322. The bar is measured only now, because its size hint depends on
    // the entries added above.
    const QRect client = pixelRect(window_);
    const int menuHeight = main_->menuBar()->sizeHint().height();
    main_->setGeometry(client.x(), client.y(), client.width(), client.height() + menuHeight);

    main_->onGeometry = [this] { reportGeometry(); };
    main_->onKey = [this](QKeyEvent* e) { deliverKey(e); };
    client_->onKey = [this](QKeyEvent* e) { deliverKey(e); };
    main_->onClose = [this] { exit_.exitNow(); };
}

// Sends the size with the frame, in twips, by way of toolkitResized. The window's Bound has no
// place, so a Geometry change that follows does not resize the widget again.
void WindowBinding::reportGeometry() {
    const QRect outer = main_->frameGeometry();
    window_.toolkitResized(toTwips(outer.width()), toTwips(outer.height()));
}

// The keys belong to the window when nothing has the focus, when the client area or main window
// has it, or when the widget that has it is hidden and so cannot use them.
bool WindowBinding::windowHasKeys() const {
    const QWidget* fw = main_->focusWidget();
    return fw == nullptr || fw == client_ || fw == main_ || !fw->isVisible();
}

void WindowBinding::deliverKey(QKeyEvent* e) {
    // A key a focused control leaves alone does not become the window's.
    if (!windowHasKeys()) { e->ignore(); return; }
    // Both the client area and the main window hand their keys here. An accepted key does not
    // travel on from child to parent, so one press reaches the model once.
    e->accept();
    window_.keyDown(keyCode(e->key(), e->modifiers()), shiftState(e->modifiers()));
}

// Before the window is shown every child counts as not visible, so without this early return each
// control hidden during start-up would move the focus to the client area.
void WindowBinding::keepFocusShown() {
    if (!main_->isVisible()) return;
    QWidget* fw = main_->focusWidget();
    if (!fw || !fw->isVisible()) client_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- Controls

void WindowBinding::bindChildren(const Container& container, QWidget* parent) {
    // All children are bound before stacking, since stack finds their widgets through the map that
    // track fills.
    for (Control* c : container.children()) bindControl(*c, parent);
    stack(container);
}

void WindowBinding::stack(const Container& container) {
    // Raised bottom first: the container's own drawings, then the controls,
    // each group from its last-defined to its first-defined member, so an
    // earlier one lies above a later one.
    const auto& kids = container.children();
    // The first pass raises the drawn kinds, the second the controls. Children defined as Label1,
    // Button1, Label2, Button2 are raised as Label2, Label1, Button2, Button1, which leaves
    // Button1 on top. Raising only reorders siblings, so each panel's contents are stacked by
    // their own call.
    for (bool controls : {false, true})
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (drawnOnContainer((*it)->kind()) != controls)
                if (QWidget* w = widgetOf(**it)) w->raise();
}

// Each case makes the widget under parent, which owns it, copies the model's state, registers the
// pair with track and then sets the callbacks. Where a signal also fires for changes made in code,
// the initial copy comes before the connection, so it is not written back to the model. The steps
// shared by all kinds follow the switch.
QWidget* WindowBinding::bindControl(Control& c, QWidget* parent) {
    QWidget* w = nullptr;
    Bound* self = nullptr;
    switch (c.kind()) {
    case Kind::Window:
    case Kind::Timer:
    case Kind::MenuItem:
        // Returns before the shared steps at the end, which need both a widget and a Bound.
        return nullptr;

    case Kind::Panel: {
        auto* frame = new PanelFrame(parent);
        w = frame;
        self = &track(c, w);
        bindChildren(static_cast<Container&>(c), frame->inner());
        break;
    }

    case Kind::Label: {
        auto& label = static_cast<Label&>(c);
        auto* q = new QLabel(parent);
        // Captions containing markup characters are shown as written, not as rich text.
        q->setTextFormat(Qt::PlainText);
        // A negative indent, QLabel's default, adds space of its own once a frame is drawn; zero
        // leaves the margins below as the only padding.
        q->setIndent(0);
        q->setContentsMargins(kLabelPadding, 0, kLabelPadding, 0);
        w = q;
        self = &track(c, w);
        auto text = [q, &label] {
            q->setText(qs(label.caption()));
            q->setAlignment(alignmentOf(label.alignment()));
            q->setFont(resolveFont(label.font()));
            if (label.border()) {
                q->setFrameStyle(QFrame::Box | QFrame::Plain);
                q->setLineWidth(kLabelBorder);
            } else {
                q->setFrameStyle(QFrame::NoFrame);
            }
        };
        auto colours = [q, &label] {
            QPalette pal = q->palette();
            pal.setColor(QPalette::Window, toQColor(label.backColor()));
            pal.setColor(QPalette::WindowText, toQColor(label.foreColor()));
            q->setPalette(pal);
            // A transparent label merely stops filling its background; the palette keeps the back
            // colour for when it turns opaque again.
            q->setAutoFillBackground(!label.transparent());
        };
        text();
        colours();
        self->follow = [text, colours](Prop p) {
            if (p == Prop::Caption) text();
            else if (p == Prop::BackColor || p == Prop::ForeColor || p == Prop::Transparent) colours();
        };
        break;
    }

    case Kind::PictureView: {
        auto& view = static_cast<PictureView&>(c);
        auto* q = new PictureWidget(parent);
        w = q;
        self = &track(c, w);
        q->setStretch(view.stretch());
        q->setPicture(view.picture());
        q->onClick = [&view] { view.click(); };
        self->follow = [q, &view](Prop p) {
            if (p == Prop::Picture) q->setPicture(view.picture());
            else if (p == Prop::Stretch) q->setStretch(view.stretch());
        };
        // Set here so that the general rule after the switch, which calls setGeometry, does not
        // apply to pictures.
        self->place = [q, &view] { q->setFullRect(pixelRect(view)); };
        break;
    }

    case Kind::Button: {
        auto& button = static_cast<Button&>(c);
        auto* q = new WrapButton(qs(button.caption()), parent);
        w = q;
        self = &track(c, w);
        QObject::connect(q, &QPushButton::clicked, q, [&button] { button.click(); });
        break;
    }

    case Kind::CheckBox: {
        auto& box = static_cast<CheckBox&>(c);
        auto* q = new QCheckBox(qs(box.caption()), parent);
        q->setChecked(box.value() != 0);
        w = q;
        self = &track(c, w);
        QObject::connect(q, &QCheckBox::clicked, q, [&box, q](bool on) {
            box.setValue(on ? 1 : 0);
            // clicked fires for the user's clicks but not for setChecked, so restoring the model's
            // state here cannot call this handler again.
            if ((box.value() != 0) != q->isChecked()) q->setChecked(box.value() != 0);
        });
        self->follow = [q, &box](Prop p) {
            if (p != Prop::Value) return;
            const QSignalBlocker block(q);
            q->setChecked(box.value() != 0);
        };
        break;
    }

    case Kind::ComboBox: {
        auto& combo = static_cast<ComboBox&>(c);
        auto* q = new QComboBox(parent);
        q->setEditable(true);
        // Pressing Enter does not add the typed text as an entry, so the drop-down holds just the
        // model's items.
        q->setInsertPolicy(QComboBox::NoInsert);
        q->setCompleter(nullptr);  // the typed text stays as typed
        // The field is narrow: a slimmer arrow leaves room for "100%".
        q->setStyleSheet(QStringLiteral("QComboBox { padding: 0px 0px 0px 2px; } QComboBox::drop-down { width: 11px; }"));
        w = q;
        self = &track(c, w);
        auto showText = [q, &combo] {
            const QString t = qs(combo.text());
            // Leaving early when the text already matches keeps the cursor in place while the user
            // types: an edit that returns from the model as a Text change would otherwise send it
            // to the start after each character.
            if (q->lineEdit()->text() == t) return;
            const QSignalBlocker block(q);
            const QSignalBlocker blockEdit(q->lineEdit());
            q->setEditText(t);
            q->lineEdit()->setCursorPosition(0);  // the start of a text wider than the field
        };
        auto fill = [q, &combo, showText] {
            {
                const QSignalBlocker block(q);
                q->clear();
                for (const auto& item : combo.items()) q->addItem(qs(item));
            }
            // The first item added to an empty combo box becomes current and puts its text in the
            // field. Clearing it makes showText start from an empty field, so an empty model text
            // leaves it empty and any other is set afresh with the cursor at the start.
            q->lineEdit()->clear();
            showText();
        };
        fill();
        // Typing raises Change; a pick from the drop-down only sets the text.
        QObject::connect(q->lineEdit(), &QLineEdit::textEdited, q,
                         [&combo](const QString& t) { combo.userEdit(t.toStdString()); });
        QObject::connect(q, &QComboBox::activated, q,
                         [&combo, q](int i) { combo.setText(q->itemText(i).toStdString()); });
        self->follow = [fill, showText](Prop p) {
            if (p == Prop::Items) fill();
            else if (p == Prop::Text) showText();
        };
        break;
    }

    case Kind::List:
    case Kind::FileList: {
        auto& list = static_cast<ListBox&>(c);
        auto* q = new QListView(parent);
        auto* model = new ItemsModel(list, q);
        q->setModel(model);
        q->setUniformItemSizes(true);
        q->setSelectionMode(QAbstractItemView::SingleSelection);
        q->setEditTriggers(QAbstractItemView::NoEditTriggers);
        q->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w = q;
        self = &track(c, w);
        Bound* raw = self;
        auto showIndex = [q, model, &list, raw] {
            // The flag stands in for a signal blocker: the view itself listens to the selection
            // model and would miss the change if those signals were blocked.
            raw->syncing = true;
            QItemSelectionModel* sel = q->selectionModel();
            const int i = list.listIndex();
            if (i < 0) {
                sel->clear();
            } else {
                const QModelIndex index = model->index(i);
                sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                q->scrollTo(index);
            }
            raw->syncing = false;
        };
        showIndex();
        // The user's selection, by click or cursor keys.
        QObject::connect(q->selectionModel(), &QItemSelectionModel::currentChanged, q,
                         [&list, raw, showIndex](const QModelIndex& current) {
                             // Changes made by showIndex or a reload are passed over, as is the
                             // loss of a current row. If the user picks row 5 and the model stays
                             // at 3, the check below selects row 3 again.
                             if (raw->syncing || !current.isValid()) return;
                             list.setListIndex(current.row());
                             if (list.listIndex() != current.row()) showIndex();
                         });
        self->follow = [model, showIndex, raw](Prop p) {
            if (p == Prop::Items) {
                // Whatever the selection model reports while the rows are replaced is not a choice
                // by the user. showIndex afterwards selects the model's row among the new ones.
                raw->syncing = true;
                model->reload();
                raw->syncing = false;
                showIndex();
            } else if (p == Prop::ListIndex) {
                showIndex();
            }
        };
        break;
    }

    case Kind::FolderList: {
        auto& folders = static_cast<FolderList&>(c);
        auto* q = new FolderView(parent);
        QStyle* st = q->style();
        auto* model = new FolderModel(folders, st->standardIcon(QStyle::SP_DirOpenIcon),
                                      st->standardIcon(QStyle::SP_DirClosedIcon), q);
        q->setModel(model);
        q->setItemDelegate(new FolderDelegate(q));
        q->setUniformItemSizes(true);
        q->setSelectionMode(QAbstractItemView::SingleSelection);
        q->setEditTriggers(QAbstractItemView::NoEditTriggers);
        q->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w = q;
        self = &track(c, w);
        auto showCurrent = [q, model, &folders] {
            const QModelIndex index = model->index(folders.currentRow());
            q->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            if (index.isValid()) q->scrollTo(index);
        };
        showCurrent();
        // Moving the selection does not touch the model here; a folder is opened by a double click
        // or through onEnter.
        QObject::connect(q, &QAbstractItemView::doubleClicked, q,
                         [&folders](const QModelIndex& index) { folders.openRow(index.row()); });
        q->onEnter = [&folders](int row) { folders.openRow(row); };
        self->follow = [model, showCurrent](Prop p) {
            if (p != Prop::Path) return;
            model->reload();
            showCurrent();
        };
        break;
    }

    case Kind::DriveList: {
        auto& drives = static_cast<DriveList&>(c);
        auto* q = new DriveCombo(parent);
        w = q;
        self = &track(c, w);
        auto showDrive = [q, &drives] {
            const auto& vols = drives.volumes();
            // Stays -1 when no volume's root equals the model's drive, which shows the box with
            // nothing chosen.
            int current = -1;
            for (std::size_t i = 0; i < vols.size(); ++i)
                if (vols[i].root == drives.drive()) current = static_cast<int>(i);
            const QSignalBlocker block(q);
            q->setCurrentIndex(current);
        };
        auto fill = [q, &drives, showDrive] {
            {
                const QSignalBlocker block(q);
                q->clear();
                // Entries are added in the order of volumes(), which is what lets showDrive and
                // the activated handler use an index for both. A volume "/" labelled "System"
                // reads "/ [System]".
                for (const Volume& v : drives.volumes()) {
                    QString text = qs(v.root);
                    if (!v.label.empty()) text += QStringLiteral(" [") + qs(v.label) + QStringLiteral("]");
                    q->addItem(text);
                }
            }
            showDrive();
        };
        fill();
        // If the refresh reports an Items change, fill rebuilds the entries through follow.
        q->beforePopup = [&drives] { drives.refresh(); };
        QObject::connect(q, &QComboBox::activated, q, [&drives, showDrive](int i) {
            const auto& vols = drives.volumes();
            if (i < 0 || i >= static_cast<int>(vols.size())) return;
            const std::string root = vols[static_cast<std::size_t>(i)].root;  // Change may refresh the list
            // By now the box already shows the user's pick, so a drive the model turns down has to
            // be replaced by the one it kept.
            if (!drives.setDrive(root)) showDrive();
        });
        self->follow = [fill, showDrive](Prop p) {
            if (p == Prop::Items) fill();
            else if (p == Prop::Drive) showDrive();
        };
        break;
    }

    case Kind::HScrollBar:
    case Kind::VScrollBar: {
        auto& bar = static_cast<ScrollBar&>(c);
        auto* q = new QScrollBar(c.kind() == Kind::VScrollBar ? Qt::Vertical : Qt::Horizontal, parent);
        q->setRange(bar.min(), bar.max());
        q->setValue(bar.value());
        q->setSingleStep(1);
        q->setPageStep(1);
        // A scroll bar takes no focus by default. With it, Tab or a click lets the arrow keys move
        // the bar, and windowHasKeys then keeps those keys from the window.
        q->setFocusPolicy(Qt::StrongFocus);
        w = q;
        self = &track(c, w);
        QObject::connect(q, &QScrollBar::valueChanged, q, [&bar, q](int v) {
            bar.setValue(v);
            if (bar.value() != v) {
                // valueChanged also fires for setValue, so without the blocker the correction
                // would run this handler again.
                const QSignalBlocker block(q);
                q->setValue(bar.value());
            }
        });
        self->follow = [q, &bar](Prop p) {
            if (p != Prop::Value && p != Prop::Range) return;
            // A new range can clamp the old value and emit valueChanged before the new value is
            // set. With the bar at 40, a change to range 0 to 10 and value 5 would first write 10
            // into the model. The range must still come first, or the value would be clamped to
            // the old one.
            const QSignalBlocker block(q);
            q->setRange(bar.min(), bar.max());
            q->setValue(bar.value());
        };
        break;
    }
    }

    // Kinds that set no place of their own take the control's rectangle as it is. It runs once
    // now, because the slot only reacts to later changes.
    if (!self->place) self->place = [w, &c] { w->setGeometry(pixelRect(c)); };
    self->place();
    // Hiding a child explicitly keeps it hidden when its window is shown later; a visible one
    // appears together with its parents.
    w->setVisible(c.visible());
    return w;
}

}  // namespace plix::qt
