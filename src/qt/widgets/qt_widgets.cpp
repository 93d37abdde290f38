#include "qt_widgets.h"

#include <QBackingStore>
#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QItemSelectionModel>
#include <QStylePainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qt_screen_copy.h"

namespace plix::qt {

// ---------------------------------------------------------------- Main window, client area

bool MainWindow::event(QEvent* e) {
    const bool handled = QMainWindow::event(e);
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (onRatio) onRatio();
        if (onGeometry && isVisible()) onGeometry();
        break;
    case QEvent::ScreenChangeInternal:
        if (onRatio) onRatio();
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    if (onKey) onKey(e);
    else e->ignore();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (onClose) onClose();
    e->accept();
}

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void ClientArea::keyPressEvent(QKeyEvent* e) {
    if (onKey) onKey(e);
    else e->ignore();
}

// ---------------------------------------------------------------- Panel

PanelFrame::PanelFrame(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kBorder);
    setAutoFillBackground(true);  // what lies under the panel does not show through
}

// ---------------------------------------------------------------- Button

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    QRect r = rect().adjusted(3, 1, -3, -1);
    if (isDown()) r.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                              style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextDontClip, caption);
}

// ---------------------------------------------------------------- Picture view

namespace {

// extent itself, or the whole multiple of pixels it lies within `slack` of.
double snapToMultiple(double extent, int pixels, double slack) {
    if (pixels <= 0) return extent;
    const double k = std::round(extent / pixels);
    return k >= 1 && std::abs(extent - k * pixels) <= slack ? k * pixels : extent;
}

// Drawn over its whole rectangle, without holes or see-through parts.
bool paintsOpaque(const QWidget& w) {
    if (w.testAttribute(Qt::WA_OpaquePaintEvent)) return true;
    return w.autoFillBackground() && w.palette().brush(w.backgroundRole()).isOpaque();
}

// Whether the window's backing store scrolls in the program's own memory. On
// X11 it scrolls in the server's copy of the window instead: one more copy of
// the whole area there, and a round trip before the strip can be painted,
// which costs more than painting the visible part again.
bool scrollsInOwnMemory() {
    static const bool own = QGuiApplication::platformName() != QLatin1String("xcb");
    return own;
}

// The device pixels a rectangle covers whole.
QRect inside(const QRectF& r) {
    const QPoint from(static_cast<int>(std::ceil(r.left())), static_cast<int>(std::ceil(r.top())));
    const QPoint to(static_cast<int>(std::floor(r.right())), static_cast<int>(std::floor(r.bottom())));
    return {from, to - QPoint(1, 1)};
}

// The device pixels a logical rectangle touches.
QRect toDevice(const QRect& r, double ratio) {
    return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toAlignedRect();
}

// Each picture pixel repeated k times along a row of the window's image.
void repeatRow(quint32* to, const QRgb* from, int firstX, int count, int k, int phase) {
    int x = 0;
    for (; phase > 0 && x < count; --phase, ++x) to[x] = from[firstX] | 0xFF000000u;
    int sx = firstX + (x > 0 ? 1 : 0);
    for (; x + k <= count; x += k, ++sx) {
        const quint32 v = from[sx] | 0xFF000000u;
        for (int i = 0; i < k; ++i) to[x + i] = v;
    }
    for (; x < count; ++x) to[x] = from[sx] | 0xFF000000u;
}

// An opaque picture enlarged a whole number of times, written straight into
// the window's image where the painter paints into one without scaling or
// turning (it does on the raster engine): Qt's scaler reads the source for
// every pixel, this writes one row per picture row and copies it. False when
// it cannot, and the painter draws it then.
bool copyEnlarged(QPainter& p, const QImage& img, const QRectF& target, const QRect& r) {
    const int kx = static_cast<int>(target.width()) / img.width(), ky = static_cast<int>(target.height()) / img.height();
    if (img.format() != QImage::Format_RGB32 || kx < 2 || ky < 2 || kx * img.width() != target.width() ||
        ky * img.height() != target.height() || target.x() != std::floor(target.x()) ||
        target.y() != std::floor(target.y()))
        return false;
    const QTransform t = p.deviceTransform();
    auto* window = p.paintEngine() ? dynamic_cast<QImage*>(p.paintEngine()->paintDevice()) : nullptr;
    if (!window || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) ||
        (window->format() != QImage::Format_RGB32 && window->format() != QImage::Format_ARGB32_Premultiplied))
        return false;
    const QPoint shift(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
    const QRect corner = target.toRect();
    const QRect area = r.intersected(corner).intersected(window->rect().translated(-shift));
    // Written through the image's own memory: a detaching write would go to a copy.
    auto* bits = const_cast<uchar*>(window->constBits());
    int lastRow = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* to = reinterpret_cast<quint32*>(bits + (y + shift.y()) * window->bytesPerLine()) + area.left() + shift.x();
        const int row = (y - corner.top()) / ky;
        if (row == lastRow) {
            std::memcpy(to, reinterpret_cast<const char*>(to) - window->bytesPerLine(), std::size_t(area.width()) * 4);
            continue;
        }
        lastRow = row;
        const int dx = area.left() - corner.left();
        repeatRow(to, reinterpret_cast<const QRgb*>(img.constScanLine(row)), dx / kx, area.width(), kx,
                  dx % kx ? kx - dx % kx : 0);
    }
    return true;
}

}  // namespace

double bufferRatio(const QWidget& widget) {
    const QWindow* handle = widget.window()->windowHandle();
    return handle ? handle->devicePixelRatio() : widget.devicePixelRatioF();
}

QRectF pictureDeviceRect(QSize pixels, double pictureRatio, const QRect& full, QPoint offset, bool stretch,
                         double ratio) {
    if (pictureRatio <= 0) pictureRatio = 1;
    const QSizeF size = stretch ? QSizeF(full.size()) * ratio : QSizeF(pixels) * (ratio / pictureRatio);
    const QPointF corner(std::round(-offset.x() * ratio), std::round(-offset.y() * ratio));
    return {corner, QSizeF(snapToMultiple(size.width(), pixels.width(), ratio),
                           snapToMultiple(size.height(), pixels.height(), ratio))};
}

PictureWidget::PictureWidget(QWidget* parent, ScreenCopy* screen) : QWidget(parent), screen_(screen) {
    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
    // A control shown, hidden or moved over the picture changes what of it
    // goes to the screen (where what goes there stays in front).
    for (QObject* sibling : parent->children())
        if (sibling != this && sibling->isWidgetType()) sibling->installEventFilter(this);
}

PictureWidget::~PictureWidget() {
    takeBack();
    if (screen_) screen_->shownNoMore(*window());
}

void PictureWidget::hideEvent(QHideEvent* e) {
    takeBack();
    if (screen_) screen_->shownNoMore(*window());
    QWidget::hideEvent(e);
}

void PictureWidget::setFullRect(const QRect& r) {
    if (r == full_) return;
    const bool resized = r.size() != full_.size();
    full_ = r;
    updateOpaque();
    reclip(resized);
}

void PictureWidget::setPicture(const PicturePtr& picture) {
    if (!image_.set(picture)) return;
    updateOpaque();
    if (putOnScreen()) return;
    // Painted, or none: the display need know the last one put no more.
    if (screen_) screen_->shownNoMore(*window());
    updateUncovered();
}

void PictureWidget::showPlaced(const QRect& full, bool stretch, const PicturePtr& picture) {
    if (stretch == stretch_ && picture == image_.picture()) {
        setFullRect(full);
        return;
    }
    // Everything first, then the one put: nothing goes to the screen before
    // the picture's place is known.
    full_ = full;
    stretch_ = stretch;
    image_.set(picture);
    updateOpaque();
    // A picture in front of the window that moves waits for the frame the
    // window paints what the move uncovers.
    const bool moved = clip();
    putAgain(moved && inFront_);
}

void PictureWidget::setStretch(bool on) {
    if (on == stretch_) return;
    stretch_ = on;
    updateOpaque();
    putAgain();
}

void PictureWidget::updateOpaque() {
    // An opaque picture paints every pixel of the view: what it does not
    // cover (the part of a picture not known yet, the last device pixels a
    // rounded place may have beyond it) is filled with the window's
    // background, so the window need not paint it first.
    setAttribute(Qt::WA_OpaquePaintEvent, image_.opaque());
}

bool PictureWidget::clip() {
    QRect visible = full_.intersected(parentWidget()->rect());
    QPoint offset;
    if (visible.isEmpty()) visible = QRect();
    else offset = visible.topLeft() - full_.topLeft();
    offset_ = offset;
    if (visible == geometry()) return false;
    // Qt may move what the backing store holds along with the widget.
    if (!unpainted_.isEmpty()) update();
    setGeometry(visible);
    return true;
}

void PictureWidget::reclip(bool resized) {
    const QPoint before = offset_;
    const bool placed = clip();
    const QPoint moved = before - offset_;
    if (placed) {
        // What stays in front of the window follows the widget, in the
        // frame the window paints what the move uncovers.
        if (inFront_) putAgain(true);
        else if (!moved.isNull() || resized) updateUncovered();
    } else if (resized && stretch_) {
        updateUncovered();  // the same part of the window shows the picture at another scale
    } else if (!moved.isNull()) {
        showMoved(moved);  // the same widget rect shows another part of the picture
    }
}

QRegion PictureWidget::coveredBy(bool opaque) const {
    QRegion covered;
    const QObjectList& siblings = parentWidget()->children();
    for (qsizetype i = siblings.indexOf(const_cast<PictureWidget*>(this)) + 1; i < siblings.size(); ++i) {
        const auto* w = qobject_cast<const QWidget*>(siblings[i]);
        if (!w || w->isHidden() || w->isWindow() || paintsOpaque(*w) != opaque) continue;
        covered += w->geometry().translated(-pos());
    }
    return covered & rect();
}

void PictureWidget::updateUncovered() {
    takeBack();
    update(QRegion(rect()) - coveredBy(true));
}

void PictureWidget::showMoved(QPoint by) {
    if (putOnScreen()) return;
    const QRegion hidden = coveredBy(true);
    const QRegion through = coveredBy(false) - hidden;
    // Scrolling moves whole device pixels only at a whole ratio, and only
    // what the backing store holds.
    const double ratio = bufferRatio(*this);
    if (!scrollsInOwnMemory() || !testAttribute(Qt::WA_OpaquePaintEvent) || ratio != std::floor(ratio) ||
        !unpainted_.isEmpty() || inFront_) {
        takeBack();
        update(QRegion(rect()) - hidden);
        return;
    }
    // Each rectangle that nothing lies over scrolls on its own: Qt moves the
    // pixels already drawn and asks for the strip uncovered. What lies under
    // a control that shows through is painted again with it.
    for (const QRect& r : QRegion(rect()) - hidden - through) scroll(by.x(), by.y(), r);
    if (!through.isEmpty()) update(through);
}

QRectF PictureWidget::knownTarget(double ratio) const {
    const QSize size = image_.size();
    const QRectF whole = pictureDeviceRect(size, image_.pixelRatio(), full_, offset_, stretch_, ratio);
    const double kx = whole.width() / size.width(), ky = whole.height() / size.height();
    const QRect known = image_.known();
    return {whole.x() + known.x() * kx, whole.y() + known.y() * ky, known.width() * kx, known.height() * ky};
}

namespace {

// The logical pixels wholly inside `device` (device pixels at `ratio`).
QRect logicalInside(const QRect& device, int ratio) {
    const auto down = [ratio](int v) { return v >= 0 ? v / ratio : -((-v + ratio - 1) / ratio); };
    const auto up = [&down, ratio](int v) { return down(v + ratio - 1); };
    return QRect(QPoint(up(device.left()), up(device.top())),
                 QPoint(down(device.right() + 1) - 1, down(device.bottom() + 1) - 1));
}

QRegion scaled(const QRegion& logical, int ratio) {
    QRegion device;
    for (const QRect& r : logical) device += QRect(r.topLeft() * ratio, r.size() * ratio);
    return device;
}

}  // namespace

bool PictureWidget::putOnScreen(bool othersPaint) {
    const QImage& img = image_.image();
    if (!screen_ || !isVisible() || img.isNull() || full_.isEmpty() || !testAttribute(Qt::WA_OpaquePaintEvent))
        return false;
    QWidget* top = window();
    // The ratio the screen shows the window at, whole: the picture laid out
    // at it goes pixel for pixel (the screen copies, it does not scale).
    const int ratio = screen_->ratio(*top);
    if (ratio < 1) return false;
    const QRectF target = knownTarget(ratio);
    const QRect at = target.toRect();
    if (QRectF(at) != target || at.size() != img.size()) return false;
    const QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed()) return false;
    const QRegion hidden = coveredBy(true);
    // Whole logical pixels: a picture of an odd size at ratio 2 leaves its
    // last half-covered column and row to the painter.
    const QRegion direct = (QRegion(logicalInside(at, ratio)) & rect()) - hidden - coveredBy(false);
    const QPoint corner = mapTo(top, QPoint(0, 0));
    const QRegion rest = QRegion(rect()) - hidden - direct;
    // Where the window paints nothing else for this frame, what is put shows
    // at once; else with the window's paint, never a frame before it (the
    // place a control takes over the picture would show what the window held
    // there before).
    if (direct.isEmpty() || !screen_->put(*top, image_.picture(), at.topLeft() + corner * ratio,
                                          scaled(direct.translated(corner), ratio), othersPaint || !rest.isEmpty()))
        return false;
    watchExposes();
    inFront_ = screen_->staysInFront();
    unpainted_ = direct;
    if (!rest.isEmpty()) update(rest);
    return true;
}

void PictureWidget::takeBack() {
    if (!inFront_) return;
    inFront_ = false;
    screen_->withdraw(*window());
}

void PictureWidget::putAgain(bool othersPaint) {
    if (!putOnScreen(othersPaint)) updateUncovered();
}

// An exposed window shows what its backing store holds, without painting
// it again: what went to the screen alone is painted there first.
void PictureWidget::watchExposes() {
    QWindow* handle = window()->windowHandle();
    if (handle == exposes_) return;
    if (exposes_) exposes_->removeEventFilter(this);
    exposes_ = handle;
    if (exposes_) exposes_->installEventFilter(this);
}

bool PictureWidget::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) reclip(false);
    if (watched == parentWidget() && e->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child != this && child->isWidgetType()) child->installEventFilter(this);
    }
    if (inFront_ && watched != parentWidget() && watched != exposes_ && watched->parent() == parentWidget()) {
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange: putAgain(true); break;
        default: break;
        }
    }
    if (watched == exposes_ && e->type() == QEvent::Expose && !unpainted_.isEmpty()) update(unpainted_);
    return false;
}

void PictureWidget::paintEvent(QPaintEvent* e) {
    // (Not when painting elsewhere, as a grab does.)
    QPaintDevice* device = redirected(nullptr);
    if (QBackingStore* store = window()->backingStore(); store && device == store->paintDevice()) {
        unpainted_ -= e->region();
        if (screen_) screen_->painted();
    }
    const QImage& img = image_.image();
    if (img.isNull() || full_.isEmpty()) return;
    // The ratio of what is painted into: the window's buffer, or a grab's
    // picture.
    const double ratio = device ? device->devicePixelRatioF() : bufferRatio(*this);
    // Where the whole picture lies, and in it the part known so far (all of
    // it but for a partial picture): only that part is drawn, and the
    // window's background shows through the rest.
    const QRectF target = knownTarget(ratio);
    const double sx = img.width() / target.width(), sy = img.height() / target.height();
    QPainter p(this);
    p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));  // device pixels from here on
    // Enlarged pixels stay sharp and fast; reduced ones are smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, sx > 1.0 || sy > 1.0);
    const bool fill = testAttribute(Qt::WA_OpaquePaintEvent);
    const bool wholeRatio = ratio == std::floor(ratio);
    // One rectangle at a time: where a panel covers part of the picture the
    // exposed region is not a rectangle, and the painter's fast scaling path
    // takes rectangular clips only. At 100 % the source and target sizes are
    // equal and the painter copies the pixels.
    for (const QRect& logical : e->region()) {
        const QRect r = toDevice(logical, ratio);
        p.setClipRect(r);
        if (fill)
            for (const QRect& bare : QRegion(r) - QRegion(inside(target))) p.fillRect(bare, palette().window());
        const QRectF shown = QRectF(r).intersected(target);
        // At a whole ratio the device rectangle is exactly the one asked for.
        if (shown.isEmpty() || (wholeRatio && copyEnlarged(p, img, target, r))) continue;
        const QRectF source((shown.x() - target.x()) * sx, (shown.y() - target.y()) * sy, shown.width() * sx,
                            shown.height() * sy);
        p.drawImage(shown, img, source);
    }
}

void PictureWidget::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* e) {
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
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.listCount()) return {};
    return QString::fromStdString(list_.items()[static_cast<std::size_t>(index.row())]);
}

void ItemsModel::reload() {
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
    o.rect.setLeft(o.rect.left() + kIndent * index.data(FolderModel::DepthRole).toInt());
    QStyledItemDelegate::paint(painter, o, index);
}

QSize FolderDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.rwidth() += kIndent * index.data(FolderModel::DepthRole).toInt();
    return s;
}

// ---------------------------------------------------------------- Entry lists

int EntryListView::selectedRow() const {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void EntryListView::showRow(int row) {
    QItemSelectionModel* sel = selectionModel();
    if (row < 0) {
        sel->clear();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    sel->select(index, QItemSelectionModel::ClearAndSelect);
    sel->setCurrentIndex(hasFocus() ? index : QModelIndex(), QItemSelectionModel::NoUpdate);
    if (index.isValid() && isVisible()) scrollTo(index);
}

void EntryListView::focusInEvent(QFocusEvent* e) {
    // The keys go on from the selected entry; with none, the first key press
    // selects the first entry, and taking the focus selects nothing (Qt would
    // make the first entry current, which is not the person's choice).
    const int row = selectedRow();
    selectionModel()->setCurrentIndex(row >= 0 ? model()->index(row, 0) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(e);
    if (row < 0 && currentIndex().isValid() && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void EntryListView::focusOutEvent(QFocusEvent* e) {
    QListView::focusOutEvent(e);
    if (selectionModel()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void EntryListView::setModel(QAbstractItemModel* m) {
    QListView::setModel(m);
    offerRows();
}

void EntryListView::offerRows() {
    if (!model()) return;
    const QModelIndex root = isVisible() ? QModelIndex() : model()->index(0, 0);
    if (rootIndex() != root) setRootIndex(root);
}

void EntryListView::hideEvent(QHideEvent* e) {
    QListView::hideEvent(e);
    offerRows();
}

void EntryListView::showEvent(QShowEvent* e) {
    // A hidden list is scrolled to its entry once it is shown, not while
    // hidden: a list view asks the X server where the pointer is each time it
    // scrolls, a round trip the window's thread would wait for at every step
    // of a picture while the control panel is hidden.
    QListView::showEvent(e);
    offerRows();
    fitWholeRows();
    if (const int row = selectedRow(); row >= 0) scrollTo(model()->index(row, 0));
}

void EntryListView::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    fitWholeRows();
}

void EntryListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    fitWholeRows();
}

void EntryListView::reset() {
    QListView::reset();
    offerRows();
    fitWholeRows();
}

void EntryListView::fitWholeRows() {
    if (!model()) return;
    const int inside = contentsRect().height();
    int rowHeight = model()->rowCount() > 0 ? sizeHintForRow(0) : 0;
    if (rowHeight <= 0) rowHeight = fontMetrics().height() + 2;
    const int rows = std::max(1, inside / rowHeight);
    const int spare = std::max(0, inside - rows * rowHeight);
    if (viewportMargins().bottom() != spare) setViewportMargins(0, 0, 0, spare);
}

void FolderView::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && selectedRow() >= 0 && onEnter) {
        onEnter(selectedRow());
        e->accept();
        return;
    }
    EntryListView::keyPressEvent(e);
}

// ---------------------------------------------------------------- Drive list

void DriveCombo::showPopup() {
    if (beforePopup) beforePopup();
    QComboBox::showPopup();
}

void DriveCombo::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    p.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, field.width() - 2);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

}  // namespace plix::qt
