#pragma once
// The widgets the window binding builds, one per kind of control that the
// stock Qt widgets do not cover as they are. Each reports the user's actions
// through a callback and never writes the model itself.
#include <QAbstractListModel>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "controls/controls.h"
#include "qt/decode/qt_image.h"

namespace plix::qt {

class ScreenCopy;

// The main window: reports its outer size on every change of size or frame,
// keys that reach it when no widget has the focus, and its closing.
class MainWindow : public QMainWindow {
public:
    std::function<void()> onGeometry;
    // After each event that may come with another device pixel ratio: the
    // window went to another screen, or was laid out again at its screen's
    // new scale (on Wayland a resize at the new ratio is all that comes).
    std::function<void()> onRatio;
    std::function<void(QKeyEvent*)> onKey;
    std::function<void()> onClose;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

// The window's client area below the menu bar. It holds the focus when no
// shown control can take it and hands the keys it gets to onKey.
class ClientArea : public QWidget {
public:
    explicit ClientArea(QWidget* parent);
    std::function<void(QKeyEvent*)> onKey;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// A panel: a sunken border around the children, whose places count from
// inside the border (the binding puts them kBorder further in).
class PanelFrame : public QFrame {
public:
    static constexpr int kBorder = 2;  // pixels on each side
    explicit PanelFrame(QWidget* parent);
};

// A push button whose caption wraps onto more lines when it is too wide.
class WrapButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// How many pixels of the window's buffer make one of its logical pixels: its
// platform window's ratio, which is the one its widgets are painted at. A
// widget's own devicePixelRatioF() is its screen's. The two differ on Wayland
// (Qt 6.4) once the output's scale changes while the window is on it: the
// window goes on drawing into buffers of the scale it entered the output
// with, and the compositor scales them to the new one.
double bufferRatio(const QWidget& widget);

// Where a picture lies in device pixels of a widget showing the part of its
// view's place (full, logical pixels) from offset on, at the screen's ratio:
// at its pixel size divided by its own ratio, or stretched to the place. Its
// corner lies on a device pixel, and a size within a logical pixel's rounding
// of a whole multiple of its pixels is that multiple, so each of its pixels
// covers whole device pixels (one at 100 %) and nothing is blurred.
QRectF pictureDeviceRect(QSize pixels, double pictureRatio, const QRect& full, QPoint offset, bool stretch,
                         double ratio);

// A picture view. Its place in the parent (fullRect) may lie far outside the
// parent and be far larger than it: the widget covers only the part inside
// the parent and paints the picture with the matching offset, straight from
// the decoded image in device pixels, scaled on the fly when stretching. When
// the picture moves, what is already drawn is scrolled and only the strip it
// uncovers is painted (where the backing store scrolls in the program's
// memory); what opaque controls above it hide is never painted, and they are
// not painted again either. Of a partial picture only the known part is
// drawn, where the whole picture lies; the rest shows the window's background
// until a picture that knows more takes its place. An opaque picture fills
// that background itself, so the window never paints under it.
//
// Given a screen copy, a picture shown or moved at one device pixel a pixel
// goes to the screen straight from its memory where nothing lies over it;
// what else changes is painted as above. The window's backing store then
// does not hold that part of the picture, so the widget paints it there
// before the window would show the backing store's pixels instead (when it
// is exposed again, or before scrolling them). Where what goes to the screen
// stays in front of the window (on Wayland), it is put again whenever the
// widget or a control over it moves, shows or hides, and taken back before
// the painter draws the picture instead, in the same frame.
class PictureWidget : public QWidget {
public:
    explicit PictureWidget(QWidget* parent, ScreenCopy* screen = nullptr);
    ~PictureWidget() override;
    void setFullRect(const QRect& r);
    const QRect& fullRect() const { return full_; }
    void setPicture(const PicturePtr& picture);
    void setStretch(bool on);
    // The picture where it lies, as large as it lies, in one change: it goes
    // to the screen once, in its place. A move alone scrolls what is shown.
    void showPlaced(const QRect& full, bool stretch, const PicturePtr& picture);
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void reclip(bool resized);
    // Takes the rectangle of the widget that can be seen; whether it moved
    // or changed size.
    bool clip();
    void updateOpaque();
    // The part of the widget under the shown siblings above it that are
    // opaque (opaque) or let it show through (!opaque).
    QRegion coveredBy(bool opaque) const;
    // Repaints what can be seen of the widget.
    void updateUncovered();
    // The picture moved by `by` inside the widget.
    void showMoved(QPoint by);
    // Where the known part of the picture lies, in device pixels.
    QRectF knownTarget(double ratio) const;
    // Puts the picture on the screen from its memory where nothing lies
    // over it, and has the rest painted; false (nothing done) when it cannot.
    // `othersPaint`: a control over the picture is painted for the same
    // frame (shown, moved or hidden), so what is put waits for that paint.
    bool putOnScreen(bool othersPaint = false);
    // What was put in front of the window goes with its next frame.
    void takeBack();
    // Puts the picture on the screen again where it now lies, or has it painted.
    void putAgain(bool othersPaint = false);
    void watchExposes();
    QRect full_;
    QPoint offset_;  // of the widget's corner inside fullRect
    PictureImage image_;
    bool stretch_ = false;
    bool pressed_ = false;
    ScreenCopy* screen_;
    QRegion unpainted_;  // on the screen, but not in the window's backing store
    bool inFront_ = false;  // what was put stays in front of the window
    QPointer<QWindow> exposes_;  // the window watched for exposes
};

// The entries of a list control, read straight from its vector.
class ItemsModel : public QAbstractListModel {
public:
    ItemsModel(const ListBox& list, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The control's entries were replaced or changed.
    void reload();

private:
    const ListBox& list_;
    int count_ = 0;
};

// The rows of a folder list: label, open or closed folder icon, depth.
class FolderModel : public QAbstractListModel {
public:
    static constexpr int DepthRole = Qt::UserRole + 1;
    FolderModel(const FolderList& folders, const QIcon& open, const QIcon& closed, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void reload();

private:
    const FolderList& folders_;
    QIcon open_, closed_;
    int count_ = 0;
};

// Indents each folder row by its depth.
class FolderDelegate : public QStyledItemDelegate {
public:
    static constexpr int kIndent = 8;  // pixels per level
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list of entries. Its entry under the keyboard (Qt's current index) is
// the selected one while it has the focus, and none while it has not, so that
// the focus is told in one place at a time; taking the focus never selects
// anything. Its rows are shown whole: the height left below the last whole
// row stays empty. While hidden it offers no rows to an assistive tool (they
// are not on show), its selection kept all the same.
class EntryListView : public QListView {
public:
    using QListView::QListView;
    void setModel(QAbstractItemModel* model) override;
    // The selected row, -1 none.
    int selectedRow() const;
    // Makes the row the selected one (-1 none), the one under the keyboard
    // when the list has the focus, and brings it into sight when shown.
    void showRow(int row);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    void fitWholeRows();
    // The rows on offer: the model's while shown; while hidden, those under
    // its first row, which has none.
    void offerRows();
};

// A list view that reports Enter on its selected row.
class FolderView : public EntryListView {
public:
    using EntryListView::EntryListView;
    std::function<void(int row)> onEnter;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// A drop-down that lets its owner refresh the entries before they drop down,
// and shows a text too long for it cut short with an ellipsis at its end.
class DriveCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// What the window's own widgets are to an assistive tool: a panel is a named
// group, a picture view an image named for its picture, a drop-down named
// for what it holds with its text as its value. Installed once.
void installAccessibility();

}  // namespace plix::qt
