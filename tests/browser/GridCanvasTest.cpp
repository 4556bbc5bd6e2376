/*
 * Renders a GridCanvas into images and drives it with mouse and wheel events, checking its pixels
 * and signals against the layout numbers: cells 128 pixels wide on a 147-pixel column pitch, the
 * first at (19, 20). Each test sizes the canvas to 459 by 347, adds cells, sets per-cell state
 * through pic(), then calls layoutCells() before rendering or hit-testing, since cells added after
 * the last layout stay hidden. The press test installs a manual clock so that two presses count as
 * a double click without real waiting.
 */
#include "browser/GridCanvas.h"
#include "browser/GridGeometry.h"
#include "platform/runtime/Clock.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

QImage render(GridCanvas& grid)
{
    // The image is filled black first, so the backdrop colour checked below can only come from the
    // canvas's own painting.
    QImage image(grid.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    grid.render(&image);
    return image;
}

QImage solidBadge(QColor colour)
{
    // An opaque square of a single colour, so any sampled badge pixel equals that colour exactly.
    QImage badge(32, 32, QImage::Format_ARGB32);
    badge.fill(colour);
    return badge;
}

} // namespace

TEST(GridCanvas, PaintsFramesOutlinesAndBadges)
{
    GridCanvas grid;
    grid.resize(459, 347);
    QPalette palette = grid.palette();
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    grid.setPalette(palette);
    const QImage badge5 = solidBadge(QColor(255, 0, 0));
    // Every mark maps to the same red square, because the test only checks where a badge is placed
    // and that it appears only on a cell with a mark.
    grid.badge = [&](int) -> const QImage& { return badge5; };
    for (int i = 0; i < 4; ++i)
        grid.addCell();
    grid.pic(1).selected = true;
    grid.pic(2).selected = true;
    grid.pic(2).mark = 5;
    grid.layoutCells();
    const QImage shot = render(grid);

    const QRgb outline = qRgb(100, 100, 100), highlight = qRgb(0, 0, 255), backdrop = qRgb(237, 243, 254);
    // Cell 1 at (19, 20): outline on its edge, the line under the thumbnail at y 127.
    EXPECT_EQ(shot.pixel(19, 20), outline);
    // (79, 147) lies on the bottom line, and (146, 80) lies on the right edge at x 19 + 127.
    EXPECT_EQ(shot.pixel(19 + 60, 20 + 127), outline);
    EXPECT_EQ(shot.pixel(19 + 127, 20 + 60), outline);
    // Frames: a 10-pixel band around each selected cell; the two bands share one pixel column.
    EXPECT_EQ(shot.pixel(9, 10), outline);   // frame 1's outline corner
    EXPECT_EQ(shot.pixel(12, 60), highlight); // inside frame 1's band
    // Frame 1 ends at x 156 (cell right edge 146 plus 10) and frame 2 starts at 166 - 10 = 156, so
    // that column shows the outline with highlight on either side at 155 and 157.
    const int frame1Right = 19 + 128 + 10 - 1, frame2Left = 19 + 147 - 10;
    EXPECT_EQ(frame2Left, frame1Right); // overlap of one pixel
    EXPECT_EQ(shot.pixel(frame1Right, 60), outline);
    EXPECT_EQ(shot.pixel(frame1Right - 1, 60), highlight);
    EXPECT_EQ(shot.pixel(frame2Left + 1, 60), highlight);
    // Cell 3 is not selected: no frame around it.
    EXPECT_EQ(shot.pixel(19 + 2 * 147 - 5, 60), backdrop);
    // The badge of cell 2 stands with its left edge 32 pixels from the cell's right edge.
    const int cell2Left = 19 + 147;
    // Cell 2's right edge is at x 293; x 263 is red and x 261 is not, which pins the badge's left
    // edge between them.
    EXPECT_EQ(shot.pixel(cell2Left + 128 - 32 + 1, 20 + 5), qRgb(255, 0, 0));
    EXPECT_NE(shot.pixel(cell2Left + 128 - 33, 20 + 5), qRgb(255, 0, 0));
    // Cell 1 has no mark: no badge.
    EXPECT_NE(shot.pixel(19 + 128 - 16, 20 + 16), qRgb(255, 0, 0));
}

TEST(GridCanvas, ScrolledPaintingMatchesAFreshPaint)
{
    GridCanvas scrolled, fresh;
    for (GridCanvas* grid : {&scrolled, &fresh}) {
        grid->resize(459, 347);
        for (int i = 0; i < 30; ++i)
            grid->addCell();
        // With three columns, cell 8 sits in the third row at y 354, so its frame (y 344 to 511)
        // is partly inside the 347-pixel view that starts at content y 400.
        grid->pic(8).selected = true;
        grid->layoutCells();
    }
    // Only this canvas is shown and stepped up and down through several offsets before reaching
    // 400; its image must equal one scrolled straight to 400, so no pixels from earlier offsets
    // may remain.
    scrolled.show();
    for (int value : {20, 140, 100, 400})
        scrolled.scrollContentTo(value);
    fresh.scrollContentTo(400);
    EXPECT_EQ(render(scrolled), render(fresh));
}

TEST(GridCanvas, CellsAddedAfterTheLastLayoutAreNotShownOrHit)
{
    GridCanvas grid;
    grid.resize(459, 347);
    grid.addCell();
    grid.layoutCells();
    grid.addCell();
    // The second cell has no place until the next layout, so it is hidden, and (171, 30), where it
    // will sit, hits nothing (0).
    EXPECT_TRUE(grid.pic(1).visible);
    EXPECT_FALSE(grid.pic(2).visible);
    EXPECT_EQ(grid.cellAtPoint(QPoint(19 + 147 + 5, 30)), 0);
    grid.layoutCells();
    EXPECT_EQ(grid.cellAtPoint(QPoint(19 + 147 + 5, 30)), 2);
}

TEST(GridCanvas, APressReachesTheCellFirstThenTheGrid)
{
    ManualClock ticks;
    // The manual clock lets the test control time; advancing it by 5 makes the second press at the
    // same spot arrive as a double click.
    setClock(&ticks);
    GridCanvas grid;
    grid.resize(459, 347);
    grid.addCell();
    grid.layoutCells();
    QStringList order;
    QObject::connect(&grid, &GridCanvas::cellPressed, [&](int i, CellPress press, Qt::KeyboardModifiers) {
        order << QStringLiteral("cell %1 %2").arg(i).arg(press == CellPress::DoubleClicked ? "double" : "click");
    });
    QObject::connect(&grid, &GridCanvas::gridPressed, [&](QMouseEvent*) { order << QStringLiteral("grid"); });
    // A press inside a cell emits cellPressed before gridPressed; the press at (5, 5) lies in the
    // margin above cell 1, so it emits only gridPressed.
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    ticks.advance(5);
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    setClock(nullptr);
    EXPECT_EQ(order.join(','), QStringLiteral("cell 1 click,grid,cell 1 double,grid,grid"));
}

TEST(GridCanvas, WheelOnlyStrictlyInsideTheGrid)
{
    GridCanvas grid;
    grid.resize(459, 347);
    QSignalSpy spy(&grid, &GridCanvas::wheelMoved);
    // Sends a vertical angle delta; 120 is one standard wheel notch in Qt.
    auto wheel = [&](QPoint at, int delta) {
        QWheelEvent event(at, grid.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&grid, &event);
    };
    wheel(QPoint(100, 100), -120);
    // Points on the left or top edge (x or y equal to 0) are not strictly inside, so they emit
    // nothing.
    wheel(QPoint(0, 100), 120);
    wheel(QPoint(100, 0), 120);
    // Two half-notches of 60 together yield a single step of +1, so the spy sees two signals in
    // all.
    wheel(QPoint(100, 100), 60);
    wheel(QPoint(100, 100), 60);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), -1);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
}

TEST(GridCanvas, ANameWithLineEndsIsDrawnOnOneLine)
{
    const auto drawn = [](const QString& name) {
        GridCanvas grid;
        grid.resize(459, 347);
        grid.addCell();
        grid.pic(1).name = name;
        grid.layoutCells();
        return render(grid);
    };
    // A space stands where the other names have line ends, so equal images show that \n and \r are
    // drawn like a space.
    const QImage blank = drawn(QStringLiteral("new line.jpg"));
    ASSERT_NE(blank, drawn(QString())); // the name is drawn at all
    EXPECT_EQ(drawn(QStringLiteral("new\nline.jpg")), blank);
    EXPECT_EQ(drawn(QStringLiteral("new\rline.jpg")), blank);
}
