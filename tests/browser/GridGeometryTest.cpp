/*
 * Table tests for GridGeometry's layout arithmetic: column count from a width, row count, content
 * height, scroll maximum, cell placement, hit testing and the band of cells a viewport touches.
 * The expected numbers follow one layout: a 19-pixel left margin and 147-pixel column pitch for
 * cells 128 wide, a 20-pixel top margin and 167-pixel row pitch for cells 148 high, and a
 * selection frame 10 pixels out on every side.
 */
#include "browser/GridGeometry.h"

#include <gtest/gtest.h>

using namespace kelvara;

TEST(GridGeometry, ColumnsRowsPlacesAndScrollRange)
{
    // Columns match width / 147 rounded down, with at least one (441 gives 3, 440 gives 2, 0 gives
    // 1). Content height is 20 + 167 × rows (3 rows give 521). The scroll maximum is content
    // height minus 349, never below zero (521 gives 172, 187 gives 0).
    struct Row {
        int gridWidth, cells, columns, rows, contentHeight, scrollMaximum;
    };
    // The scroll bar is 349 pixels high, as in the browser's design.
    const Row rows[] = {
        {459, 7, 3, 3, 521, 172},
        {459, 0, 3, 0, 20, 0},
        {146, 5, 1, 5, 855, 506},
        {0, 1, 1, 1, 187, 0},
        {441, 6, 3, 2, 354, 5},
        {440, 6, 2, 3, 521, 172},
    };
    for (const Row& row : rows) {
        const int columns = GridGeometry::columns(row.gridWidth);
        EXPECT_EQ(columns, row.columns) << row.gridWidth;
        const int r = GridGeometry::rows(row.cells, columns);
        EXPECT_EQ(r, row.rows) << row.gridWidth << " " << row.cells;
        EXPECT_EQ(GridGeometry::contentHeight(r), row.contentHeight);
        EXPECT_EQ(GridGeometry::scrollMaximum(r, 128, 349), row.scrollMaximum);
    }
    // With three columns, cell 7 is the first cell of the third row: y = 20 + 2 × 167 = 354.
    EXPECT_EQ(GridGeometry::cellPlace(7, 3), QPoint(19, 354));
    EXPECT_EQ(GridGeometry::cellPlace(1, 3), QPoint(19, 20));
    EXPECT_EQ(GridGeometry::cellPlace(3, 3), QPoint(19 + 2 * 147, 20));
    // The frame reaches 10 pixels past cell 1 on each side: it starts at (9, 10) and is 128 + 20
    // wide and 148 + 20 high.
    EXPECT_EQ(GridGeometry::selectionFrame(1, 3), QRect(9, 10, 148, 168));
}

TEST(GridGeometry, CellUnderAPoint)
{
    struct Row {
        QPoint at;
        int cell;
    };
    // The points probe cell edges and gaps. x 146 and y 167 are cell 1's last pixels, while x 147
    // and y 168 fall in gaps. x 166 starts column 2 and y 187 starts the second row. (166, 354)
    // would be cell 8, beyond the 7 cells, so it gives 0.
    const Row rows[] = {
        {{19, 20}, 1},   {{146, 167}, 1}, {{147, 20}, 0},  {{166, 100}, 2}, {{18, 20}, 0},
        {{19, 187}, 4},  {{19, 168}, 0},  {{460, 20}, 0},  {{19, 354}, 7},  {{166, 354}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GridGeometry::cellAt(row.at, 3, 7), row.cell) << row.at.x() << "," << row.at.y();
}

TEST(GridGeometry, CellsInABandCoverEveryCellThatReachesIntoIt)
{
    const int columns = 3, cells = 3000;
    for (int top : {0, 5, 150, 167, 1000, 12345}) {
        for (int height : {1, 100, 347, 900}) {
            // The range holds the first and last cell numbers, both included, counted from 1.
            const auto range = GridGeometry::cellsInBand(top, height, columns, cells);
            for (int k = 1; k <= cells; ++k) {
                const QRect frame = GridGeometry::selectionFrame(k, columns);
                // A frame reaches the band when its last row is at or below top and its first row
                // is above top + height; because frames extend past their cells, rows just outside
                // the band can still count.
                const bool reaches = frame.bottom() >= top && frame.top() < top + height;
                if (reaches) {
                    EXPECT_TRUE(k >= range.first && k <= range.last) << top << " " << height << " cell " << k;
                }
            }
            // No more than the rows concerned and one row either side.
            EXPECT_LE(range.last - range.first + 1, (height / 167 + 3) * columns);
        }
    }
}
