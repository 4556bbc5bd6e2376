#pragma once

#include <QPoint>
#include <QRect>

namespace kelvara::GridGeometry {

// Cells are 128 x 148 (a 128-pixel thumbnail square over a 20-pixel name band), laid out
// at a pitch of 147 x 167 with the first column 19 and the first row 20 pixels in.
constexpr int kCellWidth = 128;
constexpr int kCellHeight = 148;
constexpr int kThumbnail = 128;
constexpr int kLabelHeight = 20;
constexpr int kColumnPitch = 147;
constexpr int kRowPitch = 167;
constexpr int kFirstColumn = 19;
constexpr int kFirstRow = 20;
constexpr int kFrame = 10; // the selection frame's band around a cell
constexpr int kWheelStep = 20;
constexpr int kBadgeWidth = 32;

int columns(int gridWidth);
int rows(int cells, int columns);
// Cell k's (from 1) top-left corner in the content: x from the grid's left edge, y from the
// top of the content.
QPoint cellPlace(int k, int columns);
QRect cellRect(int k, int columns);
QRect selectionFrame(int k, int columns);
int contentHeight(int rows);
// The scroll bar's maximum for `rows` rows of cells `cellHeight` high shown in a bar
// `scrollBarHeight` high.
int scrollMaximum(int rows, int cellHeight, int scrollBarHeight);
// The cell under a point of the content, or 0.
int cellAt(QPoint content, int columns, int cells);
// The first and last cells whose rows reach into the band [top, top + height) of the
// content; first > last when none does.
struct Range {
    int first = 1;
    int last = 0;
};
Range cellsInBand(int top, int height, int columns, int cells);

} // namespace kelvara::GridGeometry
