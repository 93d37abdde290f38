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

// One entry at a time, never edited in place, no horizontal scrolling.
void setUpListView(QListView* view, QAbstractItemModel* model) {
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);  // an assistive tool selects rows
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace

QWidget* bindList(Binding& b, QWidget* parent, const ChildBinder&) {
    auto& list = static_cast<ListBox&>(b.control);
    auto* q = new EntryListView(parent);
    auto* model = new ItemsModel(list, q);
    setUpListView(q, model);
    b.follow = [q, model, &list](Prop p) {
        if (p == Prop::Items) model->reload();
        if (p == Prop::Items || p == Prop::ListIndex) q->showRow(list.listIndex());
    };
    b.showProperty(Prop::ListIndex);
    // The person's choice, whatever made it (a click, the cursor keys, an
    // assistive tool selecting the entry or pressing it): the selection is
    // the one way it reaches the model. Where the entry is under the keyboard
    // does not count: taking the focus chooses nothing.
    QObject::connect(q->selectionModel(), &QItemSelectionModel::selectionChanged, q,
                     [&b, &list, q](const QItemSelection& selected) {
                         b.fromUser([&] {
                             // The entry newly selected; none when the selection was only cleared.
                             const QModelIndexList rows = selected.indexes();
                             if (!rows.isEmpty()) list.setListIndex(rows.last().row());
                             // Not taken, cleared, or beside another: the view shows the model's one.
                             const QModelIndexList now = q->selectionModel()->selectedIndexes();
                             if (now.size() != 1 || now.first().row() != list.listIndex())
                                 b.showProperty(Prop::ListIndex);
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
        q->showRow(folders.currentRow());
    };
    b.sync([&] { q->showRow(folders.currentRow()); });  // the model is fresh: no reload
    auto open = [&b, &folders](int row) { b.fromUser([&] { folders.openRow(row); }); };
    QObject::connect(q, &QAbstractItemView::doubleClicked, q, [open](const QModelIndex& index) { open(index.row()); });
    q->onEnter = open;
    return q;
}

}  // namespace plix::qt
