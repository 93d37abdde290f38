// What the window's own widgets are to an assistive tool (a screen reader),
// where Qt's own account of them does not say: a panel is a named group, not
// a nameless frame; a picture view an image named for its picture, not a
// nameless filler; a drop-down is named for what it holds (Qt names one by its
// text on Linux), its text being its value.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

#include "qt_widgets.h"

namespace plix::qt {

namespace {

class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }

    QString text(QAccessible::Text t) const override {
        const QString value = box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (t == QAccessible::Value) return value;
        if (t == QAccessible::Name) {
            const QString name = box()->accessibleName();
            return name.isEmpty() ? value : name;
        }
        return QAccessibleWidget::text(t);
    }

    // An editable one has the focus in the field one types into, which tells it.
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        if (box()->isEditable()) st.focused = false;
        return st;
    }

    // The list that drops down, then the field one types into.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == box()->view()) return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
        return -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) box()->showPopup();
        else QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* windowWidgets(const QString&, QObject* object) {
    if (auto* panel = dynamic_cast<PanelFrame*>(object)) return new QAccessibleWidget(panel, QAccessible::Grouping);
    if (auto* picture = dynamic_cast<PictureWidget*>(object)) return new QAccessibleWidget(picture, QAccessible::Graphic);
    if (auto* box = qobject_cast<QComboBox*>(object)) return new DropDownAccessible(box);
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(windowWidgets);  // asked before Qt's own
        return true;
    }();
    (void)installed;
}

}  // namespace plix::qt
