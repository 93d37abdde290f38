#pragma once
// The binders: one per kind of control, each making the control's widget and
// tying it to the model in both directions. A binding copies the model to the
// widget only inside showProperty()/sync(), and passes the widget's reports to the
// model only through fromUser(): whatever the widget reports while the model
// is being copied to it is its own change coming back, and is dropped there.
#include <QString>

#include <cstddef>
#include <functional>
#include <string>

#include "controls/controls.h"

class QWidget;

namespace plix::qt {

class ScreenCopy;

// One control and its widget.
class Binding {
public:
    explicit Binding(Control& c) : control(c) {}
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    Control& control;
    QWidget* widget = nullptr;
    ScreenCopy* screen = nullptr;      // where a picture may go to the screen from its own memory
    std::function<void()> placeWidget; // Geometry; the control's pixel rectangle when unset
    std::function<void(Prop)> follow;  // every other property but Visible
    std::size_t connection = 0;        // to the control's changed

    // Copies the model to the widget: f runs with the widget's reports dropped.
    template <class F>
    void sync(F&& f) {
        struct Restore {
            bool& flag;
            bool was;
            ~Restore() { flag = was; }
        } restore{syncing_, syncing_};
        syncing_ = true;
        f();
    }
    // Copies one property of the model to the widget.
    void showProperty(Prop p);
    // A report from the widget: f runs unless the widget is only telling its
    // own change while the model is being copied to it.
    template <class F>
    void fromUser(F&& f) {
        if (!syncing_) f();
    }

private:
    bool syncing_ = false;
};

// Binds a container's controls inside a widget.
using ChildBinder = std::function<void(const Container&, QWidget* inside)>;
// Makes the control's widget in parent, sets the binding's follow (and place
// where the plain pixel rectangle does not do) and shows the model's state.
using Binder = QWidget* (*)(Binding& b, QWidget* parent, const ChildBinder& children);

// The binder for a kind; null for the kinds without a widget of their own
// (the window, timers, menu items).
Binder binderFor(Kind kind);

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// The binders, one per kind, in qt_bind_*.cpp.
QWidget* bindPanel(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindLabel(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindPictureView(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindButton(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindCheckBox(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindComboBox(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindDriveList(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindScrollBar(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindList(Binding& b, QWidget* parent, const ChildBinder& children);
QWidget* bindFolderList(Binding& b, QWidget* parent, const ChildBinder& children);

}  // namespace plix::qt
