/*
 * Converts between cell numbers, counted from 1, and pixel places in the grid's content.
 * cellPlace, cellRect and selectionFrame go from a cell to pixels, and cellAt and cellsInBand go
 * from content coordinates back to cells. Nothing is stored; each call takes a column count, which
 * columns() never answers below 1.
 */
#include "browser/GridGeometry.h"

#include <algorithm>

namespace kelvara::GridGeometry {

int columns(int gridWidth)
{
    // A width of 300 gives 2 columns, and any width under 147 still gives 1.
    return std::max(1, gridWidth / kColumnPitch);
}

int rows(int cells, int columns)
{
    if (cells <= 0)
        return 0;
    // Rounds up: 5 cells in 2 columns take 3 rows.
    return (cells + columns - 1) / columns;
}

QPoint cellPlace(int k, int columns)
{
    const int column = (k - 1) % columns;
    const int row = (k - 1) / columns;
    return {kFirstColumn + column * kColumnPitch, kFirstRow + row * kRowPitch};
}

QRect cellRect(int k, int columns)
{
    return QRect(cellPlace(k, columns), QSize(kCellWidth, kCellHeight));
}

QRect selectionFrame(int k, int columns)
{
    return cellRect(k, columns).adjusted(-kFrame, -kFrame, kFrame, kFrame);
}

int contentHeight(int rows)
{
    return rows * kRowPitch + kFirstRow;
}

int scrollMaximum(int rows, int cellHeight, int scrollBarHeight)
{
    return std::max(0, rows * (cellHeight + 39) + 20 - scrollBarHeight);
}

int cellAt(QPoint content, int columns, int cells)
{
    if (content.x() < kFirstColumn || content.y() < kFirstRow)
        return 0;
    const int column = (content.x() - kFirstColumn) / kColumnPitch;
    const int row = (content.y() - kFirstRow) / kRowPitch;
    if (column >= columns)
        return 0;
    const int k = row * columns + column + 1;
    // A point in the gap between cells hits no cell, e.g. x 150 in the first column lies right of
    // its 128-pixel cell.
    if (k > cells || !cellRect(k, columns).contains(content))
        return 0;
    return k;
}

Range cellsInBand(int top, int height, int columns, int cells)
{
    if (cells <= 0 || height <= 0)
        return {};
    // A row's cells with their selection frames span [y - frame, y + cell height + frame).
    const int firstRow = std::max(0, (top - kFirstRow - kCellHeight - kFrame) / kRowPitch);
    const int lastRow = std::max(0, (top + height - kFirstRow + kFrame) / kRowPitch);
    Range range;
    range.first = firstRow * columns + 1;
    range.last = std::min(cells, (lastRow + 1) * columns);
    return range;
}

} // namespace kelvara::GridGeometry
