// Binders of the panel, labels, picture views, buttons and the check box.
#include <QCheckBox>
#include <QLabel>

#include "qt_binders.h"
#include "qt/services/qt_fonts.h"
#include "qt_geometry.h"
#include "qt_widgets.h"

namespace plix::qt {

namespace {

// Left leaves the switch and shares the final return with a value outside the enumeration, so the
// result is a valid alignment in each case.
Qt::Alignment alignmentOf(Align a) {
    switch (a) {
    case Align::Center: return Qt::AlignHCenter | Qt::AlignTop;
    case Align::Right: return Qt::AlignRight | Qt::AlignTop;
    case Align::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// Alignment, font and border have no branch of their own in bindLabel's follow: they are read
// again whenever the caption is shown.
void showLabelText(QLabel* q, const Label& label) {
    q->setText(qs(label.caption()));
    q->setAlignment(alignmentOf(label.alignment()));
    q->setFont(resolveFont(label.font()));
    if (label.border()) {
        q->setFrameStyle(QFrame::Box | QFrame::Plain);
        q->setLineWidth(kLabelBorder);
    } else {
        q->setFrameStyle(QFrame::NoFrame);
    }
}

void showLabelColours(QLabel* q, const Label& label) {
    // Starting from the label's present palette keeps the roles not set here.
    QPalette pal = q->palette();
    pal.setColor(QPalette::Window, toQColor(label.backColor()));
    pal.setColor(QPalette::WindowText, toQColor(label.foreColor()));
    q->setPalette(pal);
    q->setAutoFillBackground(!label.transparent());
}

}  // namespace

QWidget* bindPanel(Binding& b, QWidget* parent, const ChildBinder& children) {
    auto* frame = new PanelFrame(parent);
    children(static_cast<Container&>(b.control), frame);
    return frame;
}

QWidget* bindLabel(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& label = static_cast<Label&>(b.control);
    auto* q = new QLabel(parent);
    // A caption such as "<b>x</b>" shows as typed; by default QLabel would guess that it is rich
    // text.
    q->setTextFormat(Qt::PlainText);
    // With no indent set, QLabel shifts the text of a framed label by half the width of an "x", so
    // a border would move the caption.
    q->setIndent(0);
    q->setContentsMargins(kLabelPadding, 0, kLabelPadding, 0);
    b.follow = [q, &label](Prop p) {
        if (p == Prop::Caption) showLabelText(q, label);
        else if (p == Prop::BackColor || p == Prop::ForeColor || p == Prop::Transparent) showLabelColours(q, label);
    };
    // Two calls show everything: Caption brings text, alignment, font and border, BackColor both
    // colours and the fill.
    b.showProperty(Prop::Caption);
    b.showProperty(Prop::BackColor);
    return q;
}

QWidget* bindPictureView(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& view = static_cast<PictureView&>(b.control);
    auto* q = new PictureWidget(parent, b.screen);
    // Whichever of the picture, its place and its stretch is told first, the
    // widget takes all three: a picture goes to the screen where it lies.
    const auto showAll = [q, &view] { q->showPlaced(pixelRect(view), view.stretch(), view.picture()); };
    b.follow = [showAll](Prop p) {
        if (p == Prop::Picture || p == Prop::Stretch) showAll();
    };
    b.placeWidget = showAll;
    b.showProperty(Prop::Stretch);
    b.showProperty(Prop::Picture);
    // The binding and the view are held by reference, so both must outlive the clicks the widget
    // can still report.
    q->onClick = [&b, &view] { b.fromUser([&] { view.click(); }); };
    return q;
}

QWidget* bindButton(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& button = static_cast<Button&>(b.control);
    auto* q = new WrapButton(qs(button.caption()), parent);
    QObject::connect(q, &QPushButton::clicked, q, [&b, &button] { b.fromUser([&] { button.click(); }); });
    return q;
}

QWidget* bindCheckBox(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& box = static_cast<CheckBox&>(b.control);
    auto* q = new QCheckBox(qs(box.caption()), parent);
    b.follow = [q, &box](Prop p) {
        if (p == Prop::Value) q->setChecked(box.value() != 0);
    };
    b.showProperty(Prop::Value);
    // Qt emits clicked for a person's click but not for setChecked, so a value shown through
    // follow does not come back here as the person's choice.
    QObject::connect(q, &QCheckBox::clicked, q, [&b, &box, q](bool on) {
        b.fromUser([&] {
            box.setValue(on ? 1 : 0);
            // Qt has switched the box before this runs, and setValue may leave another value. If a
            // click turns it on but the model still holds 0, the two differ and the box is set
            // back to unchecked.
            if ((box.value() != 0) != q->isChecked()) b.showProperty(Prop::Value);
        });
    });
    return q;
}

}  // namespace plix::qt
