#pragma once

#include "browser/DragData.h"

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace kelvara {

// Something dropped on a folder row of the folder list.
struct RowDrop {
    DragData::Kind kind = DragData::Kind::None;
    QString item;     // the dragged row's item (a row drag only)
    QString itemName; // as its row shows it
    QPersistentModelIndex target;
    QString destination; // the target row's folder
    QString destinationName;
};

// The folder list. A row can be dragged, carrying its item's path; a row or the grid's cells
// can be dropped on a folder row. While such a drag is over the list, the folder row under
// the pointer shows as the target and the list scrolls near its top and bottom edges. Drags
// from elsewhere get nothing of this.
class DragListBox : public QTreeWidget {
    Q_OBJECT
public:
    explicit DragListBox(QWidget* parent = nullptr);

    // The row of an index kept across turns, or none when it is gone.
    QTreeWidgetItem* rowOf(const QPersistentModelIndex& index) const;
    QPersistentModelIndex indexOf(QTreeWidgetItem* row) const;
    // The folder row shown as the drop target, or none.
    QTreeWidgetItem* dropTarget() const { return rowOf(target_); }

    // Pixels at the top and bottom of the rows where a drag scrolls the list by a row.
    static constexpr int kTopScrollZone = 16;
    static constexpr int kBottomScrollZone = 4;

    // Also sideways, so that a deep row's name comes into view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // A row drag starts from `row`.
    void DragRow(QTreeWidgetItem* row);
    // Raised after the drop event has returned, so that what it asks is not asked inside
    // the drag.
    void DropedOnRow(const kelvara::RowDrop& drop);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateGeometries() override;

private:
    // The folder row at a point of the rows that takes this drag: not the dragged row itself.
    QTreeWidgetItem* takingRow(QPoint at, DragData::Kind kind, const QString& item) const;
    void showTarget(QTreeWidgetItem* row);
    void autoScroll(int y);

    QPersistentModelIndex lastRow_; // the row the last drag from this list started from
    QPersistentModelIndex target_;
};

} // namespace kelvara
