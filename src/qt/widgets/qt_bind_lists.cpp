// Binders of the lists: the entry lists (List, FileList) and the folder list,
// on list views set up alike.
#include <QEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QStyle>

#include "qt_binders.h"
#include "qt_widgets.h"

namespace plix::qt {

namespace {

// A hidden list is scrolled to its current entry once it is shown, not while
// hidden: a list view asks the X server where the pointer is each time it
// scrolls, a round trip the window's thread would wait for at every step of
// a picture while the control panel is hidden.
class ScrollWhenShown : public QObject {
public:
    explicit ScrollWhenShown(QListView* view) : QObject(view), view_(view) { view->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show && view_->currentIndex().isValid()) view_->scrollTo(view_->currentIndex());
        return false;
    }

private:
    QListView* view_;
};

// One entry at a time, never edited in place, no horizontal scrolling.
void setUpListView(QListView* view, QAbstractItemModel* model) {
    new ScrollWhenShown(view);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Makes the row current and selected, in sight; -1 leaves none.
void showRow(QListView* view, int row) {
    QItemSelectionModel* sel = view->selectionModel();
    if (row < 0) {
        sel->clear();
        return;
    }
    const QModelIndex index = view->model()->index(row, 0);
    sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (index.isValid() && view->isVisible()) view->scrollTo(index);
}

}  // namespace

QWidget* bindList(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& list = static_cast<ListBox&>(b.control);
    auto* q = new QListView(parent);
    auto* model = new ItemsModel(list, q);
    setUpListView(q, model);
    b.follow = [q, model, &list](Prop p) {
        if (p == Prop::Items) model->reload();
        if (p == Prop::Items || p == Prop::ListIndex) showRow(q, list.listIndex());
    };
    b.show(Prop::ListIndex);
    // The user's selection, by click or cursor keys.
    QObject::connect(q->selectionModel(), &QItemSelectionModel::currentChanged, q,
                     [&b, &list](const QModelIndex& current) {
                         b.fromUser([&] {
                             if (!current.isValid()) return;
                             list.setListIndex(current.row());
                             if (list.listIndex() != current.row()) b.show(Prop::ListIndex);
                         });
                     });
    return q;
}

QWidget* bindFolderList(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& folders = static_cast<FolderList&>(b.control);
    auto* q = new FolderView(parent);
    QStyle* st = q->style();
    auto* model = new FolderModel(folders, st->standardIcon(QStyle::SP_DirOpenIcon),
                                  st->standardIcon(QStyle::SP_DirClosedIcon), q);
    setUpListView(q, model);
    q->setItemDelegate(new FolderDelegate(q));
    b.follow = [q, model, &folders](Prop p) {
        if (p != Prop::Path) return;
        model->reload();
        showRow(q, folders.currentRow());
    };
    b.sync([&] { showRow(q, folders.currentRow()); });  // the model is fresh: no reload
    auto open = [&b, &folders](int row) { b.fromUser([&] { folders.openRow(row); }); };
    QObject::connect(q, &QAbstractItemView::doubleClicked, q, [open](const QModelIndex& index) { open(index.row()); });
    q->onEnter = open;
    return q;
}

}  // namespace plix::qt
