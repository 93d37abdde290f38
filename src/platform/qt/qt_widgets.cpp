/*
 * Draws the window's parts and turns Qt's events into calls on the callbacks that the rest of the
 * program sets. The picture view keeps two rectangles: the full area of the picture in the
 * parent's coordinates, and the widget's own geometry, which is the part of it inside the parent;
 * offset_ links the two when painting. The list models answer Qt's views from program-side lists
 * and keep their own row count, so reload must follow a change to a list before a view shows it.
 */
#include "qt_widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace plix::qt {

// ---------------------------------------------------------------- Main window, client area

bool MainWindow::event(QEvent* e) {
    // The base class goes first, so onGeometry runs after Qt's own handling. Moves and resizes
    // before the window is shown are not reported.
    const bool handled = QMainWindow::event(e);
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (onGeometry && isVisible()) onGeometry();
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Key events arrive accepted, so without a handler the event must be ignored for Qt to offer
    // it to the parent.
    if (onKey) onKey(e);
    else e->ignore();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // The callback gets no event and so cannot refuse: the close is accepted whatever it does.
    if (onClose) onClose();
    e->accept();
}

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void ClientArea::keyPressEvent(QKeyEvent* e) {
    if (onKey) onKey(e);
    else e->ignore();
}

// ---------------------------------------------------------------- Panel

PanelFrame::PanelFrame(QWidget* parent) : QFrame(parent), inner_(new QWidget(this)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kBorder);
    setAutoFillBackground(true);  // what lies under the panel does not show through
}

void PanelFrame::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // contentsRect leaves out the frame, so the inner widget does not cover the border.
    inner_->setGeometry(contentsRect());
}

// ---------------------------------------------------------------- Button

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    // With the text cleared the style draws only the button itself; the caption is drawn below,
    // where it can wrap.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    // An 80 by 24 button leaves 74 by 22 for the caption. A longer one runs over this rectangle,
    // since TextDontClip is set.
    QRect r = rect().adjusted(3, 1, -3, -1);
    if (isDown()) r.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                              style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextDontClip, caption);
}

// ---------------------------------------------------------------- Picture view

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // The visible part depends on the parent's size, so the view watches its resizes; a parent is
    // therefore required.
    parent->installEventFilter(this);
}

void PictureWidget::setFullRect(const QRect& r) {
    if (r == full_) return;
    full_ = r;
    // The new size can change whether the picture covers the view, so the attribute is settled
    // before reclip asks for a repaint.
    updateOpaque();
    reclip();
}

void PictureWidget::setPicture(const PicturePtr& picture) {
    if (!image_.set(picture)) return;
    updateOpaque();
    update();
}

void PictureWidget::setStretch(bool on) {
    if (on == stretch_) return;
    stretch_ = on;
    updateOpaque();
    update();
}

void PictureWidget::updateOpaque() {
    // Opaque only where the picture covers every pixel of the view.
    const QImage& img = image_.image();
    const bool covers = stretch_ || (img.width() >= full_.width() && img.height() >= full_.height());
    // With this attribute Qt does not clear the background first, so a pixel left unpainted would
    // show stale content. An unstretched picture 800 wide in a full area 1000 wide must leave it
    // off.
    setAttribute(Qt::WA_OpaquePaintEvent, image_.opaque() && covers);
}

void PictureWidget::reclip() {
    QWidget* parent = parentWidget();
    // With full_ at x = -100, 1000 wide, in a parent 800 wide, the widget covers 0 to 799 and
    // offset_.x() is 100. Moving full_ to -150 leaves the geometry as it was and changes only the
    // offset.
    QRect visible = full_.intersected(parent->rect());
    QPoint offset;
    if (visible.isEmpty()) visible = QRect();
    else offset = visible.topLeft() - full_.topLeft();
    const bool offsetMoved = offset != offset_;
    offset_ = offset;
    if (visible != geometry()) setGeometry(visible);
    // The same widget rect can show another part of the picture.
    if (offsetMoved) update();
}

bool PictureWidget::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) reclip();
    // Returning false lets the parent handle its own resize as well.
    return false;
}

void PictureWidget::paintEvent(QPaintEvent* e) {
    const QImage& img = image_.image();
    if (img.isNull() || full_.isEmpty()) return;
    QPainter p(this);
    double sx = 1, sy = 1;
    if (stretch_) {
        // Picture pixels per view pixel: 2000 shown over 500 gives 4, and a value above 1 means
        // the picture is reduced.
        sx = static_cast<double>(img.width()) / full_.width();
        sy = static_cast<double>(img.height()) / full_.height();
        // Enlarged pixels stay sharp and fast; reduced ones are smoothed.
        p.setRenderHint(QPainter::SmoothPixmapTransform, sx > 1.0 || sy > 1.0);
    }
    // One rectangle at a time: where a panel covers part of the picture the
    // exposed region is not a rectangle, and the painter's fast scaling path
    // takes rectangular clips only.
    for (const QRect& r : e->region()) {
        p.setClipRect(r);
        if (stretch_) {
            // At a scale of 4 and an offset of 100, an exposed strip at x = 10, 50 wide, reads
            // from x = 440, 200 wide.
            const QRectF source((r.x() + offset_.x()) * sx, (r.y() + offset_.y()) * sy, r.width() * sx, r.height() * sy);
            p.drawImage(QRectF(r), img, source);
        } else {
            // The exposed part is moved into picture coordinates, cut to the picture and moved
            // back to draw. With an offset of 100 and a picture 130 wide, a strip at x = 10, 50
            // wide, draws only columns 110 to 129, at 10 to 29.
            const QRect source = r.translated(offset_).intersected(img.rect());
            if (!source.isEmpty()) p.drawImage(source.topLeft() - offset_, img, source);
        }
    }
}

void PictureWidget::mousePressEvent(QMouseEvent* e) {
    // Pressing another button while the left one is down clears the flag, so that click is
    // dropped.
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* e) {
    // Dragging off the view before letting go cancels the click.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    e->accept();
    if (click && onClick) onClick();
}

// ---------------------------------------------------------------- List models

ItemsModel::ItemsModel(const ListBox& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), count_(list.listCount()) {}

int ItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

QVariant ItemsModel::data(const QModelIndex& index, int role) const {
    // Checked against the list as it is now, since count_ keeps its old value until reload and the
    // list may have become shorter.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.listCount()) return {};
    return QString::fromStdString(list_.items()[static_cast<std::size_t>(index.row())]);
}

void ItemsModel::reload() {
    // The count changes between the two reset calls, so views drop their old indexes and read the
    // rows again.
    beginResetModel();
    count_ = list_.listCount();
    endResetModel();
}

FolderModel::FolderModel(const FolderList& folders, const QIcon& open, const QIcon& closed, QObject* parent)
    : QAbstractListModel(parent), folders_(folders), open_(open), closed_(closed),
      count_(static_cast<int>(folders.rows().size())) {}

int FolderModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    const auto& rows = folders_.rows();
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) return {};
    const FolderRow& row = rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(row.label);
    case Qt::DecorationRole: return row.open ? open_ : closed_;
    case DepthRole: return row.depth;
    default: return {};
    }
}

void FolderModel::reload() {
    beginResetModel();
    count_ = static_cast<int>(folders_.rows().size());
    endResetModel();
}

void FolderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem o(option);
    // Moving the left edge shifts icon and text together, by two kIndent at depth 2.
    o.rect.setLeft(o.rect.left() + kIndent * index.data(FolderModel::DepthRole).toInt());
    QStyledItemDelegate::paint(painter, o, index);
}

QSize FolderDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Adds the same indent that paint takes away, so deep rows keep room for their whole label.
    s.rwidth() += kIndent * index.data(FolderModel::DepthRole).toInt();
    return s;
}

void FolderView::keyPressEvent(QKeyEvent* e) {
    // Both Enter keys go to onEnter with the current row; without a current row or a handler the
    // list view gets them.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentIndex().isValid() && onEnter) {
        onEnter(currentIndex().row());
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

void DriveCombo::showPopup() {
    // Called first, so that changes it makes to the entries are in the popup when it opens.
    if (beforePopup) beforePopup();
    QComboBox::showPopup();
}

}  // namespace plix::qt
