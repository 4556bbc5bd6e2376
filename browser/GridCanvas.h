#pragma once

#include "browser/DragData.h"
#include "browser/GridGeometry.h"
#include "browser/ImgItem.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

namespace kelvara {

// The browser's grid: the cells of the shown folder, painted as light objects over the grid's
// backdrop. Their place in the content follows from their index and the column count of the
// last layout; the content is shown shifted up by the scroll value. Only the cells whose rows
// reach into the repainted band are painted.
class GridCanvas : public QWidget {
    Q_OBJECT
public:
    explicit GridCanvas(QWidget* parent = nullptr);

    // The cells shown: the grid's own list until it is given one that someone else keeps
    // (and that outlives the grid).
    void showCells(CellList& cells);
    // Cells count from 1; element 0 is the template new cells are copied from.
    int bilder() const { return cells_->bilder(); }
    ImgItem& pic(int i) { return cells_->pic(i); }
    const ImgItem& pic(int i) const { return cells_->pic(i); }
    // Appends a copy of the template, not yet placed; answers its index.
    int addCell();
    void removeCell(int i);
    void clearCells();
    // After cells were taken out of the shown list by its keeper.
    void cellsRemoved();

    // Lays the cells out in the columns that fit the present width; answers the row count.
    int layoutCells();
    int columns() const { return columns_; }

    // Shows the content from `value` down, repainting what moved.
    void scrollContentTo(int value);

    // Where cell i stands in this widget's coordinates.
    QRect cellOnScreen(int i) const;
    QRect frameOnScreen(int i) const;
    // The cell under a point of this widget, or 0.
    int cellAtPoint(QPoint point) const;
    // Whether any part of cell i is on screen.
    bool isOnScreen(int i) const;
    // The first and last cells whose rows reach into the screen (first > last when none).
    GridGeometry::Range rowsOnScreen() const;

    void repaintCell(int i);

    // The nine mark badges; mark m is drawn from badges[m] (element 0 unused).
    std::function<const QImage&(int mark)> badge;

signals:
    // A press on a cell, after the double-click rule; then the grid's own press follows.
    void cellPressed(int index, CellPress press, Qt::KeyboardModifiers modifiers);
    void gridPressed(QMouseEvent* event);
    void keyPressed(QKeyEvent* event);
    // The pointer entered, moved within (at a point of this widget) and left a placed cell.
    void cellEntered(int index);
    void cellMoved(int index, QPoint at);
    void cellExited(int index);
    // Wheel units (positive away from the user) over the inside of the grid.
    void wheelMoved(int units);
    // The pointer moved over the grid with these buttons down.
    void mouseMoved(QPoint at, Qt::MouseButtons buttons);
    // Local files and folders dropped on the grid, raised after the drop event has returned.
    void itemsDropped(const QStringList& items);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab is one of the grid's keys, never a move to the next control.
    bool focusNextPrevChild(bool) override { return false; }
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void hoverCell(int i, QPoint at);

    void paintCell(QPainter& g, int i, const QRect& place) const;

    CellList ownCells_;
    CellList* cells_ = &ownCells_;
    int columns_ = 1;
    int placed_ = 0; // cells 1..placed_ were placed by a layout
    int scrollValue_ = 0;
    int wheelRemainder_ = 0;
    int hovered_ = 0; // the cell under the pointer, 0 for none
    DragData::Carried carried_;
};

} // namespace kelvara
