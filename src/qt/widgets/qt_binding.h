#pragma once
// The window model bound to real widgets. The binding walks the window's
// controls and makes one widget per control with the binder of its kind
// (qt_binders.h); from then on a model change updates the widget, and a user
// action on a widget sets the model property (which raises the control's
// event). Neither direction echoes back.
#include <map>
#include <memory>
#include <vector>

#include "controls/controls.h"
#include "platform/services.h"

class QKeyEvent;
class QMainWindow;
class QWidget;

namespace plix::qt {

class MainWindow;
class ClientArea;
class Binding;
class ScreenCopy;

class WindowBinding {
public:
    // The window and its controls must outlive the binding. Closing the
    // window runs exit. Pictures go to the screen through `screen`, when
    // given, from their own memory where they can.
    WindowBinding(Window& window, IExit& exit, ScreenCopy* screen = nullptr);
    ~WindowBinding();
    WindowBinding(const WindowBinding&) = delete;
    WindowBinding& operator=(const WindowBinding&) = delete;

    // Shows the window, maximised when the model starts so.
    void show();

    QMainWindow& mainWindow() const;
    // The client area below the menu bar, parent of the window's controls.
    QWidget& clientArea() const;
    // The widget bound to a control; null for controls without one (timers).
    QWidget* widgetOf(const Control& control) const;

private:
    void bindWindow();
    void bindMenus();
    void bindChildren(const Container& container, QWidget* parent);
    QWidget* bindControl(Control& c, QWidget* parent);
    void stack(const Container& container);
    void orderTabs();
    void reportGeometry();
    void deliverKey(QKeyEvent* e);
    bool windowHasKeys() const;
    void keepFocusShown();
    Binding& track(Control& c, QWidget* w);
    void follow(Binding& b, Prop p);

    Window& window_;
    IExit& exit_;
    ScreenCopy* screen_;
    MainWindow* main_;
    ClientArea* client_;
    std::vector<std::unique_ptr<Binding>> bound_;
    std::map<const Control*, QWidget*> widgets_;
};

}  // namespace plix::qt
