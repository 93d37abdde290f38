#include "qt_binding.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <functional>

#include "qt_binders.h"
#include "qt_geometry.h"
#include "qt/decode/qt_image.h"
#include "qt/services/qt_keys.h"
#include "qt_widgets.h"

namespace plix::qt {

namespace {

// Labels and picture views are drawn on their container; every other kind
// is a control of its own, drawn above them.
bool drawnOnContainer(Kind k) { return k == Kind::Label || k == Kind::PictureView; }

// Where a container's controls count their places from: inside a panel's border.
QPoint insideCorner(const QWidget* container) {
    return dynamic_cast<const PanelFrame*>(container) ? QPoint(PanelFrame::kBorder, PanelFrame::kBorder) : QPoint();
}

// Made before the first widget: Qt asks for a widget's account when it is made.
MainWindow* accessibleMainWindow() {
    installAccessibility();
    return new MainWindow;
}

QIcon iconOf(const PicturePtr& picture) {
    PictureImage img;
    img.set(picture);
    if (img.image().isNull()) return {};
    return QIcon(QPixmap::fromImage(img.image()));
}

}  // namespace

WindowBinding::WindowBinding(Window& window, IExit& exit, ScreenCopy* screen)
    : window_(window), exit_(exit), screen_(screen), main_(accessibleMainWindow()), client_(new ClientArea(main_)) {
    main_->setCentralWidget(client_);
    bindWindow();
    bindChildren(window_, client_);
    orderTabs();
}

WindowBinding::~WindowBinding() {
    for (auto& b : bound_) b->control.changed.disconnect(b->connection);
    delete main_;
}

QMainWindow& WindowBinding::mainWindow() const { return *main_; }
QWidget& WindowBinding::clientArea() const { return *client_; }

QWidget* WindowBinding::widgetOf(const Control& c) const {
    auto it = widgets_.find(&c);
    return it == widgets_.end() ? nullptr : it->second;
}

void WindowBinding::show() {
    if (window_.startsMaximised()) main_->showMaximized();
    else main_->show();
}

Binding& WindowBinding::track(Control& c, QWidget* w) {
    auto b = std::make_unique<Binding>(c);
    Binding* raw = b.get();
    raw->widget = w;
    raw->connection = c.changed.connect([this, raw](Prop p) { follow(*raw, p); });
    bound_.push_back(std::move(b));
    if (w) widgets_[&c] = w;
    return *raw;
}

void WindowBinding::follow(Binding& b, Prop p) {
    if (p == Prop::Name) {  // what an assistive tool calls it
        if (!b.widget) return;
        b.widget->setAccessibleName(qs(b.control.accessibleName()));
        if (auto* box = qobject_cast<QComboBox*>(b.widget)) {  // and the list it drops down, the field it types into
            box->view()->setAccessibleName(qs(b.control.accessibleName()));
            if (box->lineEdit()) box->lineEdit()->setAccessibleName(qs(b.control.accessibleName()));
        }
        if (&b.control == &window_) client_->setAccessibleName(qs(window_.accessibleName()));
        return;
    }
    if (p == Prop::Busy) {  // every kind shows it the same way: a busy cursor over it
        if (!b.widget) return;
        if (b.control.busy()) b.widget->setCursor(Qt::BusyCursor);
        else b.widget->unsetCursor();
        return;
    }
    if (p != Prop::Visible) {
        b.showProperty(p);
        return;
    }
    if (&b.control == &window_) return;  // the window is shown by show()
    b.sync([&] { b.widget->setVisible(b.control.visible()); });
    if (!b.control.visible()) keepFocusShown();
}

// ---------------------------------------------------------------- The window

void WindowBinding::bindWindow() {
    // The window's own Geometry changes come from the toolkit (its outer
    // size after a resize); only the restored client area is taken, once.
    Binding& b = track(window_, main_);
    b.follow = [this](Prop p) {
        if (p == Prop::Caption) main_->setWindowTitle(qs(window_.caption()));
        else if (p == Prop::Picture) main_->setWindowIcon(iconOf(window_.icon()));
    };
    b.showProperty(Prop::Caption);
    b.showProperty(Prop::Picture);
    follow(b, Prop::Name);
    bindMenus();

    const QRect client = pixelRect(window_);
    const int menuHeight = main_->menuBar()->sizeHint().height();
    main_->setGeometry(client.x(), client.y(), client.width(), client.height() + menuHeight);

    main_->onGeometry = [this] { reportGeometry(); };
    // The screen's ratio where the window is: what a logical pixel covers on
    // the screen, whatever the buffers it is drawn into (see bufferRatio).
    main_->onRatio = [this] { window_.toolkitPixelRatio(main_->devicePixelRatioF()); };
    main_->onRatio();  // of the screen the window opens on
    // A screen's scale may change with no event to a window that keeps its
    // size (a floating one): its own change is looked at too, once Qt has
    // taken it in. (Connected to the window, so they end with it.)
    const auto watch = [this](QScreen* s) {
        const auto look = [this] { QMetaObject::invokeMethod(main_, [this] { main_->onRatio(); }, Qt::QueuedConnection); };
        QObject::connect(s, &QScreen::geometryChanged, main_, look);
        QObject::connect(s, &QScreen::logicalDotsPerInchChanged, main_, look);
        QObject::connect(s, &QScreen::physicalDotsPerInchChanged, main_, look);
    };
    for (QScreen* s : QGuiApplication::screens()) watch(s);
    QObject::connect(qApp, &QGuiApplication::screenAdded, main_, watch);
    main_->onKey = [this](QKeyEvent* e) { deliverKey(e); };
    client_->onKey = [this](QKeyEvent* e) { deliverKey(e); };
    main_->onClose = [this] { exit_.exitNow(); };
}

void WindowBinding::bindMenus() {
    for (MenuItem* top : window_.menus()) {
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
}

void WindowBinding::reportGeometry() {
    const QRect outer = main_->frameGeometry();
    window_.toolkitResized(toTwips(outer.width()), toTwips(outer.height()));
}

bool WindowBinding::windowHasKeys() const {
    const QWidget* fw = main_->focusWidget();
    return fw == nullptr || fw == client_ || fw == main_ || !fw->isVisible();
}

void WindowBinding::deliverKey(QKeyEvent* e) {
    // A key a focused control leaves alone does not become the window's.
    if (!windowHasKeys()) { e->ignore(); return; }
    e->accept();
    window_.keyDown(keyCode(e->key(), e->modifiers(), keysymOf(e->nativeVirtualKey())));
}

void WindowBinding::keepFocusShown() {
    if (!main_->isVisible()) return;
    QWidget* fw = main_->focusWidget();
    if (!fw || !fw->isVisible()) client_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- Controls

void WindowBinding::bindChildren(const Container& container, QWidget* parent) {
    for (Control* c : container.children()) bindControl(*c, parent);
    stack(container);
}

void WindowBinding::stack(const Container& container) {
    // Raised bottom first: the container's own drawings, then the controls,
    // each group from its last-defined to its first-defined member, so an
    // earlier one lies above a later one.
    const auto& kids = container.children();
    for (bool controls : {false, true})
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (drawnOnContainer((*it)->kind()) != controls)
                if (QWidget* w = widgetOf(**it)) w->raise();
}

// Tab goes through the controls in reading order: container by container,
// each from top to bottom and, along a row, from left to right, by their
// places in the design; then to the window itself, and round again.
void WindowBinding::orderTabs() {
    std::vector<QWidget*> order;
    std::function<void(const Container&)> visit = [&](const Container& container) {
        std::vector<Control*> kids(container.children().begin(), container.children().end());
        std::stable_sort(kids.begin(), kids.end(), [](const Control* a, const Control* b) {
            return a->top() != b->top() ? a->top() < b->top() : a->left() < b->left();
        });
        for (Control* c : kids) {
            if (auto* inner = dynamic_cast<const Container*>(c)) {
                visit(*inner);
                continue;
            }
            QWidget* w = widgetOf(*c);
            if (w && (w->focusPolicy() & Qt::TabFocus)) order.push_back(w);
        }
    };
    visit(window_);
    order.push_back(client_);
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

QWidget* WindowBinding::bindControl(Control& c, QWidget* parent) {
    const Binder binder = binderFor(c.kind());
    if (!binder) return nullptr;
    Binding& b = track(c, nullptr);
    b.screen = screen_;
    b.widget = binder(b, parent, [this](const Container& inner, QWidget* inside) { bindChildren(inner, inside); });
    widgets_[&c] = b.widget;
    if (!b.placeWidget) b.placeWidget = [&b, corner = insideCorner(parent)] {
        b.widget->setGeometry(pixelRect(b.control).translated(corner));
    };
    b.showProperty(Prop::Geometry);
    follow(b, Prop::Visible);
    follow(b, Prop::Name);
    return b.widget;
}

}  // namespace plix::qt
