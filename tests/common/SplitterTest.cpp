/*
 * Tests the Splitter bar, which moves itself by a drag between a Minimum gap from the left or top
 * edge and a Maximum gap from the right or bottom edge, and resizes the widgets on both sides.
 * Window copies a browser layout with fixed pixel geometry, so each table row can give exact
 * results. The checks cover the Move signal, the bar's position, the neighbours' sizes, the
 * widgets that must not move, and the clamp applied before the window shrinks.
 */
#include "common/Splitter.h"

#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// The browser's arrangement: folder list, splitter, grid (with a cell inside), scroll bar,
// status bar, and a toolbar across the top.
struct Window {
    QWidget window;
    QWidget* list = new QWidget(&window);
    Splitter* splitter = new Splitter(&window);
    QWidget* grid = new QWidget(&window);
    QWidget* cell = new QWidget(grid);
    QScrollBar* scrollBar = new QScrollBar(Qt::Vertical, &window);
    QWidget* status = new QWidget(&window);
    QWidget* toolbar = new QWidget(&window);

    // The grid starts at 261, right after the 16-pixel bar at 245, and ends at 720 where the
    // scroll bar begins; the same 150 is used for both the left and the right limit.
    Window()
    {
        window.resize(735, 405);
        list->setGeometry(-1, 42, 247, 364);
        splitter->setGeometry(245, 42, 16, 365);
        splitter->Minimum = 150;
        splitter->Maximum = 150;
        grid->setGeometry(261, 43, 459, 347);
        cell->setGeometry(20, 20, 128, 148);
        scrollBar->setGeometry(720, 42, 16, 349);
        status->setGeometry(259, 390, 462, 16);
        toolbar->setGeometry(-1, -1, 737, 44);
    }
};

} // namespace

TEST(Splitter, DragsWithinItsLimitsAndMovesItsNeighbours)
{
    struct Row {
        const char* name;
        int windowWidth, drag, splitterLeft, listWidth, gridLeft, gridWidth;
    };
    // Worked rows: a drag of 40 moves the bar from 245 to 285, the list from 247 to 287 wide and
    // the grid to 301 with 459-40=419 width; far right stops the bar's right edge at 735-150=585,
    // so its left is 569; in a 300 window the right limit gives 150-16=134, below Minimum, and it
    // still wins.
    const Row rows[] = {
        {"far left stops at Minimum", 735, -500, 150, 152, 166, 554},
        {"far right stops Maximum from the right edge", 735, 500, 569, 571, 585, 135},
        {"forty to the right", 735, 40, 285, 287, 301, 419},
        {"no movement", 735, 0, 245, 247, 261, 459},
        {"too narrow a window: the right-hand limit wins", 300, 0, 134, 136, 150, 570},
    };
    for (const Row& row : rows) {
        // A fresh Window for each row, so no row starts from another row's drag.
        Window w;
        w.window.resize(row.windowWidth, 405);
        QSignalSpy moves(w.splitter, &Splitter::Move);
        w.splitter->dragBy(row.drag);
        EXPECT_EQ(moves.count(), 1) << row.name;
        EXPECT_EQ(w.splitter->x(), row.splitterLeft) << row.name;
        EXPECT_EQ(w.list->width(), row.listWidth) << row.name;
        EXPECT_EQ(w.grid->x(), row.gridLeft) << row.name;
        EXPECT_EQ(w.grid->width(), row.gridWidth) << row.name;
        // The grid keeps its right edge, the status bar too; the scroll bar, the toolbar
        // and the cell inside the grid stay where they are.
        EXPECT_EQ(w.grid->x() + w.grid->width(), 720) << row.name;
        EXPECT_EQ(w.status->x() + w.status->width(), 721) << row.name;
        EXPECT_EQ(w.scrollBar->geometry(), QRect(720, 42, 16, 349)) << row.name;
        EXPECT_EQ(w.toolbar->geometry(), QRect(-1, -1, 737, 44)) << row.name;
        EXPECT_EQ(w.cell->geometry(), QRect(20, 20, 128, 148)) << row.name;
    }
}

TEST(Splitter, OrientationFollowsItsShape)
{
    // A square bar counts as horizontal; it is taken as vertical only once its height exceeds its
    // width.
    Splitter splitter;
    splitter.resize(16, 16);
    EXPECT_FALSE(splitter.IsVertical());
    splitter.resize(16, 17);
    EXPECT_TRUE(splitter.IsVertical());
}

TEST(Splitter, AHorizontalSplitterResizesTheControlsAboveAndBelow)
{
    QWidget window;
    window.resize(300, 400);
    auto* above = new QWidget(&window);
    auto* splitter = new Splitter(&window);
    auto* below = new QWidget(&window);
    above->setGeometry(0, 0, 300, 200);
    splitter->setGeometry(0, 200, 300, 10);
    below->setGeometry(0, 210, 300, 190);
    splitter->Minimum = 50;
    splitter->Maximum = 50;
    // The bar moves from 200 to 170, the widget above shrinks from 200 to 170, and the widget
    // below starts at 170+10=180 and grows to 220 so that its bottom stays at 400.
    splitter->dragBy(-30);
    EXPECT_EQ(above->height(), 170);
    EXPECT_EQ(below->geometry(), QRect(0, 180, 300, 220));
    EXPECT_EQ(splitter->y(), 170);
}

TEST(Splitter, ShrinkingTheWindowPullsTheBarBackSoNoNeighbourGoesNegative)
{
    Window w;
    w.splitter->dragBy(500); // right edge at 585, grid 135 wide
    const int newWidth = 500;
    // The bar is moved until its right edge is 500-150=350, 235 to the left of 585, which widens
    // the grid by 235 so that the window's later shrink brings it back to 135.
    w.splitter->clampBeforeResize(newWidth);
    // The window's own resize then takes 235 pixels off the grid, which follows the right edge.
    const int gridWidthAfter = w.grid->width() - (735 - newWidth);
    EXPECT_EQ(w.splitter->x() + w.splitter->width(), newWidth - 150);
    EXPECT_GE(gridWidthAfter, 0);
    EXPECT_EQ(gridWidthAfter, 135);

    Window narrow;
    // Unlike dragBy in a narrow window, here Minimum wins: a right edge at 200-150=50 would put
    // the bar left of 150, so it stays at 150.
    narrow.splitter->clampBeforeResize(200); // cannot honour Maximum without passing Minimum
    EXPECT_EQ(narrow.splitter->x(), 150);
}
