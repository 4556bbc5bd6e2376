#include "browser/DragListBox.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

namespace kelvara {

DragListBox::DragListBox(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drag near the edges scrolls by whole rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The names column is as wide as the list, or as its widest row when that is wider (a
    // row deep down the tree), which the list then scrolls sideways to.
    header()->setStretchLastSection(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void DragListBox::updateGeometries()
{
    // Measured on the rows about those shown (the header's precision), so a folder of
    // thousands of rows costs no more than a screenful.
    const int wanted = std::max(viewport()->width(), sizeHintForColumn(0));
    if (columnWidth(0) != wanted)
        setColumnWidth(0, wanted);
    QTreeWidget::updateGeometries();
}

void DragListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeWidget::scrollTo(index, hint);
    if (!index.isValid())
        return;
    // The row's icon and name in view, and its expansion arrow before them where there is room.
    const int start = visualRect(index).left() - indentation();
    const int end = visualRect(index).left() + sizeHintForIndex(index).width();
    int shift = 0;
    if (start < 0)
        shift = start;
    else if (end > viewport()->width())
        shift = std::min(start, end - viewport()->width());
    if (shift != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift);
}

QTreeWidgetItem* DragListBox::rowOf(const QPersistentModelIndex& index) const
{
    return index.isValid() ? itemFromIndex(index) : nullptr;
}

QPersistentModelIndex DragListBox::indexOf(QTreeWidgetItem* row) const
{
    return row ? QPersistentModelIndex(indexFromItem(row)) : QPersistentModelIndex();
}

void DragListBox::startDrag(Qt::DropActions)
{
    QTreeWidgetItem* row = currentItem();
    if (!row || row->text(1).isEmpty())
        return;
    // Fixed here: whatever the pointer passes over, this is the row that moves.
    lastRow_ = indexOf(row);
    emit DragRow(row);
    auto* drag = new QDrag(this);
    drag->setMimeData(DragData::forRow(row->text(1)));
    const QRect place = visualItemRect(row);
    drag->setPixmap(viewport()->grab(place));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - place.topLeft());
    // A folder row moves it; a hand-off button only reads it, and answers a copy.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    showTarget(nullptr);
}

QTreeWidgetItem* DragListBox::takingRow(QPoint at, DragData::Kind kind, const QString& item) const
{
    QTreeWidgetItem* row = itemAt(at);
    if (!row || !QFileInfo(row->text(1)).isDir())
        return nullptr;
    if (kind == DragData::Kind::Row && row->text(1) == item)
        return nullptr;
    return row;
}

void DragListBox::showTarget(QTreeWidgetItem* row)
{
    const QPersistentModelIndex index = indexOf(row);
    if (index == target_)
        return;
    target_ = index;
    viewport()->update();
}

void DragListBox::autoScroll(int y)
{
    if (y < kTopScrollZone)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (y > viewport()->height() - kBottomScrollZone)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void DragListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (DragData::privateKind(event->mimeData(), event->source()) == DragData::Kind::None) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DragListBox::dragMoveEvent(QDragMoveEvent* event)
{
    const DragData::Kind kind = DragData::privateKind(event->mimeData(), event->source());
    if (kind == DragData::Kind::None) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    autoScroll(at.y());
    QTreeWidgetItem* row = takingRow(at, kind, DragData::rowItem(event->mimeData(), event->source()));
    showTarget(row);
    if (!row) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DragListBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    showTarget(nullptr);
    event->accept();
}

void DragListBox::dropEvent(QDropEvent* event)
{
    showTarget(nullptr);
    RowDrop drop;
    drop.kind = DragData::privateKind(event->mimeData(), event->source());
    drop.item = DragData::rowItem(event->mimeData(), event->source());
    QTreeWidgetItem* row = takingRow(event->position().toPoint(), drop.kind, drop.item);
    if (!row || drop.kind == DragData::Kind::None || (drop.kind == DragData::Kind::Row && drop.item.isEmpty())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const QTreeWidgetItem* dragged = rowOf(lastRow_);
    drop.itemName = dragged && dragged->text(1) == drop.item ? dragged->text(0) : QFileInfo(drop.item).fileName();
    drop.target = indexOf(row);
    drop.destination = row->text(1);
    drop.destinationName = row->text(0);
    // The target shows selected while the question is up.
    setCurrentItem(row);
    QMetaObject::invokeMethod(this, [this, drop] { emit DropedOnRow(drop); }, Qt::QueuedConnection);
}

void DragListBox::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (target_.isValid() && index.row() == target_.row() && index.parent() == target_.parent()) {
        QStyleOptionViewItem shown = option;
        shown.state |= QStyle::State_Selected;
        QTreeWidget::drawRow(painter, shown, index);
        return;
    }
    QTreeWidget::drawRow(painter, option, index);
}

} // namespace kelvara
