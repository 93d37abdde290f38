// Binders of the zoom field (an editable combo), the drive list and the
// scroll bars.
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>

#include "qt_binders.h"
#include "qt_widgets.h"

namespace plix::qt {

namespace {

// The zoom field is narrow: its font is made as small as it takes (never
// larger than the ordinary one) for a percentage of four digits to show whole
// beside the arrow.
class FitPercentages : public QObject {
public:
    explicit FitPercentages(QComboBox* box) : QObject(box), box_(box), ordinary_(box->font()) {
        box->lineEdit()->installEventFilter(this);  // the field's room is known once the combo has placed it
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) fit();
        return false;
    }

private:
    void fit() {
        const QLineEdit* edit = box_->lineEdit();
        const QMargins m = edit->textMargins();
        const int room = edit->width() - m.left() - m.right() - 2 * kLineEditSideMargin - 1;
        QFont f = ordinary_;
        for (double pt = ordinary_.pointSizeF(); pt > 5; pt -= 0.5) {
            f.setPointSizeF(pt);
            if (QFontMetrics(f).horizontalAdvance(QStringLiteral("1000%")) <= room) break;
        }
        if (f == box_->lineEdit()->font()) return;
        box_->setFont(f);
        box_->lineEdit()->setFont(f);
    }
    static constexpr int kLineEditSideMargin = 2;  // a line edit keeps this much inside its frame on each side
    QComboBox* box_;
    QFont ordinary_;
};

void showComboText(QComboBox* q, const ComboBox& combo) {
    const QString t = qs(combo.text());
    if (q->lineEdit()->text() == t) return;
    q->setEditText(t);
    q->lineEdit()->setCursorPosition(0);  // the start of a text wider than the field
}

void fillCombo(QComboBox* q, const ComboBox& combo) {
    q->clear();
    for (const auto& item : combo.items()) q->addItem(qs(item));
    q->lineEdit()->clear();
    showComboText(q, combo);
}

void showDrive(QComboBox* q, const DriveList& drives) {
    const auto& vols = drives.volumes();
    int current = -1;
    for (std::size_t i = 0; i < vols.size(); ++i)
        if (vols[i].root == drives.drive()) current = static_cast<int>(i);
    q->setCurrentIndex(current);
}

void fillDrives(QComboBox* q, const DriveList& drives) {
    q->clear();
    for (const Volume& v : drives.volumes()) {
        QString text = qs(v.root);
        if (!v.label.empty()) text += QStringLiteral(" [") + qs(v.label) + QStringLiteral("]");
        q->addItem(text);
    }
    showDrive(q, drives);
}

}  // namespace

QWidget* bindComboBox(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& combo = static_cast<ComboBox&>(b.control);
    auto* q = new QComboBox(parent);
    q->setEditable(true);
    q->setInsertPolicy(QComboBox::NoInsert);
    q->setCompleter(nullptr);  // the typed text stays as typed
    // The field is narrow: a slimmer arrow leaves room for "100%".
    q->setStyleSheet(QStringLiteral("QComboBox { padding: 0px; } QComboBox::drop-down { width: 9px; }"));
    new FitPercentages(q);
    b.follow = [q, &combo](Prop p) {
        if (p == Prop::Items) fillCombo(q, combo);
        else if (p == Prop::Text) showComboText(q, combo);
    };
    b.showProperty(Prop::Items);
    // Typing raises Change; a pick from the drop-down only sets the text.
    QObject::connect(q->lineEdit(), &QLineEdit::textEdited, q, [&b, &combo](const QString& t) {
        b.fromUser([&] { combo.userEdit(t.toStdString()); });
    });
    QObject::connect(q, &QComboBox::activated, q, [&b, &combo, q](int i) {
        b.fromUser([&] { combo.setText(q->itemText(i).toStdString()); });
    });
    return q;
}

QWidget* bindDriveList(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& drives = static_cast<DriveList&>(b.control);
    auto* q = new DriveCombo(parent);
    b.follow = [q, &drives](Prop p) {
        if (p == Prop::Items) fillDrives(q, drives);
        else if (p == Prop::Drive) showDrive(q, drives);
    };
    b.showProperty(Prop::Items);
    q->beforePopup = [&b, &drives] { b.fromUser([&] { drives.refresh(); }); };
    QObject::connect(q, &QComboBox::activated, q, [&b, &drives](int i) {
        b.fromUser([&] {
            const auto& vols = drives.volumes();
            if (i < 0 || i >= static_cast<int>(vols.size())) return;
            const std::string root = vols[static_cast<std::size_t>(i)].root;  // Change may refresh the list
            if (!drives.setDrive(root)) b.showProperty(Prop::Drive);
        });
    });
    return q;
}

QWidget* bindScrollBar(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& bar = static_cast<ScrollBar&>(b.control);
    auto* q = new QScrollBar(bar.kind() == Kind::VScrollBar ? Qt::Vertical : Qt::Horizontal, parent);
    q->setSingleStep(1);
    q->setPageStep(1);
    q->setFocusPolicy(Qt::StrongFocus);
    // The range is the bar's for good: set with the value, which it bounds.
    b.follow = [q, &bar](Prop p) {
        if (p != Prop::Value) return;
        q->setRange(bar.min(), bar.max());
        q->setValue(bar.value());
    };
    b.showProperty(Prop::Value);
    QObject::connect(q, &QScrollBar::valueChanged, q, [&b, &bar](int v) {
        b.fromUser([&] {
            bar.setValue(v);
            if (bar.value() != v) b.showProperty(Prop::Value);
        });
    });
    return q;
}

}  // namespace plix::qt
