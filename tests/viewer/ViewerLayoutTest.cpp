/*
 * Table-driven checks of the viewer's layout arithmetic: the size a picture is fitted to on a
 * screen and what the scaler then makes of it, the window size and place for a canvas, the area
 * placed on a screen less a menu bar, and the zoom steps and the moves in and out of them. Each
 * row's name goes into its failure message.
 */
#include "viewer/ViewerLayout.h"

#include "common/PictureScaler.h"

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::ViewerLayout;

TEST(ViewerLayout, FitToA1024By768Screen)
{
    const QSize screen(1024, 768);
    struct Row {
        const char* name;
        QSize picture;
        int fit;     // the longer side given to the scaler, 0 for none
        QSize shown; // what the scaler then makes
    };
    // The rows expect a room of 924 wide and 668 high on this screen. A wide picture is fitted to
    // 924 unless its fitted height would pass 668; a portrait or square one is fitted to 668.
    // Shown sizes round down, so 924 × 700 / 1000 = 646.8 gives 646.
    const Row rows[] = {
        {"wide, fitted by its width", {1000, 700}, 924, {924, 646}},
        {"wide but too tall once fitted: its width becomes the height's room", {1200, 1000}, 668, {668, 556}},
        {"portrait", {800, 1200}, 668, {445, 668}},
        {"square counts as portrait", {900, 900}, 668, {668, 668}},
        {"wide whose width fits is not fitted, however tall", {920, 900}, 0, {920, 900}},
        {"exactly the room", {924, 600}, 0, {924, 600}},
        {"one pixel over the room", {925, 600}, 924, {924, 599}},
        {"small", {150, 150}, 0, {150, 150}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fitSize(row.picture, screen), row.fit) << row.name;
        QImage picture(row.picture, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        // A fit of 0 leaves the picture unscaled, so its own size must already equal the expected
        // shown size.
        const QImage shown = row.fit ? PictureScaler::RatioScaleInPixels(picture, row.fit) : picture;
        EXPECT_EQ(shown.size(), row.shown) << row.name;
    }
}

TEST(ViewerLayout, WindowSizeAndPlace)
{
    struct Row {
        const char* name;
        QSize canvas;
        QSize window;
    };
    // Up to 185 the canvas gets the 300 by 300 window. Past that each side is the canvas plus 15,
    // so 924 × 646 gives 939 × 661. A 190 × 150 canvas widens to 205 but keeps 300 high.
    const Row rows[] = {
        {"small picture: the design size", {150, 150}, {300, 300}},
        {"185 still fits the smallest window", {185, 185}, {300, 300}},
        {"186 takes its own size", {186, 186}, {201, 201}},
        {"wide only", {190, 150}, {205, 300}},
        {"large", {924, 646}, {939, 661}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(windowSize(row.canvas), row.window) << row.name;

    struct Place {
        QSize screen, window;
        QPoint place;
    };
    // Each place is half the spare room, rounded down, with y a further 20 lower: (1024 − 815) / 2
    // = 104 and (768 − 615) / 2 + 20 = 96.
    const Place places[] = {
        {{1024, 768}, {815, 615}, {104, 96}},
        {{1024, 768}, {300, 300}, {362, 254}},
        {{1024, 768}, {939, 683}, {42, 62}},
        {{1600, 1000}, {915, 577}, {342, 231}},
    };
    for (const Place& row : places)
        EXPECT_EQ(windowPlace(row.screen, row.window), row.place) << row.window.width() << "x" << row.window.height();
}

TEST(ViewerLayout, AreaPlacedOnTheScreenLessTheMenuBar)
{
    // A 1600 x 1000 screen with a 24-pixel panel at its top and a viewer menu bar of 19.
    const QRect screen = viewerScreen(QRect(0, 24, 1600, 976), 19);
    // The panel's 24 and the menu bar's 19 give the top of 43, and 976 − 19 gives the height of
    // 957.
    ASSERT_EQ(screen, QRect(0, 43, 1600, 957));
    EXPECT_EQ(fitSize({800, 1200}, screen.size()), 857);
    struct Row {
        const char* name;
        QSize window;
        QPoint area;
    };
    // On 957 high, a 577-high window sits (957 − 577) / 2 + 20 = 210 below the top. A 956-high one
    // would end at 1019, past 1000, so it rises to 44. One 877 high ends at 980 and stays where it
    // is.
    const Row rows[] = {
        {"centred, 20 below the middle", {915, 577}, {342, 43 + 210}},
        {"would run off the bottom: moved up the least", {1415, 975 - 19}, {92, 43 + 957 - 956}},
        {"just fits at the formula's place", {300, 917 - 40}, {650, 43 + 60}},
        {"taller than the screen: from its top", {300, 990}, {650, 43}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(areaPlaceOn(screen, row.window), row.area) << row.name;
}

TEST(ViewerLayout, ZoomSteps)
{
    const ZoomTable zoom = zoomSteps();
    // Index 0 holds 0 and the steps sit at 1 to 8; the zero tail is part of the expected table.
    EXPECT_EQ(zoom, (ZoomTable{0, 10, 25, 50, 75, 100, 200, 300, 400, 0, 0, 0, 0}));

    struct Row {
        const char* name;
        int percent; // the zoom on show; its scale is the step it equals, or -1
        bool in;
        int scaleAfter, percentAfter; // percentAfter 0: nothing to show
    };
    const Row rows[] = {
        {"100 in", 100, true, 5, 200},
        {"100 out", 100, false, 5, 75},
        {"fitted 47 in", 47, true, 2, 50},
        {"fitted 47 out", 47, false, 3, 25},
        {"fitted 8 in", 8, true, 0, 10},
        {"fitted 8 out: nothing shown, but the step below is taken", 8, false, 1, 0},
        {"fitted to exactly 50 counts as that step", 50, true, 3, 75},
        {"400 in: the end", 400, true, 8, 0},
        {"10 out: the end", 10, false, 1, 0},
        {"fitted 99 in", 99, true, 4, 100},
        {"fitted 99 out", 99, false, 5, 75},
    };
    for (const Row& row : rows) {
        const int scale = stepOf(zoom, row.percent);
        const ZoomMove move = row.in ? zoomIn(zoom, scale, row.percent) : zoomOut(zoom, scale, row.percent);
        EXPECT_EQ(move.scale, row.scaleAfter) << row.name;
        EXPECT_EQ(move.percent, row.percentAfter) << row.name;
    }
    // After that last step down from 8 %, Zoom In goes to 25 %, not 10 %.
    EXPECT_EQ(zoomIn(zoom, 1, 8).percent, 25);

    EXPECT_EQ(stepOf(zoom, 47), -1);
    EXPECT_EQ(stepOf(zoom, 0), 0);
    // zoomPercent rounds to the nearest whole percent: 646 / 700 = 92.3 gives 92, and 668 / 1200 =
    // 55.7 gives 56.
    EXPECT_EQ(zoomPercent(646, 700), 92);
    EXPECT_EQ(zoomPercent(1, 200), 1) << "half a percent rounds up";
    EXPECT_EQ(zoomPercent(668, 1200), 56);
}
