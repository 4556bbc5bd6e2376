#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

// The arithmetic of a viewer that its window carries out: the fit of a new picture to the
// screen, the window's size and place, and the zoom steps.
namespace kelvara::ViewerLayout {

// The viewer window's design size and its smallest size (picture area and scroll bars).
constexpr QSize kDesignSize{300, 300};
constexpr QSize kMinimumSize{200, 200};
constexpr int kScrollStrip = 15;

// The longer side a new picture is fitted to on a screen of that size, or 0 when it is
// shown as it is. Only the longer side is compared with the screen less 100: a wide picture
// whose width fits is shown unscaled even when it is taller than the screen allows.
int fitSize(QSize picture, QSize screen);

// The window's size for a picture canvas of that size: the canvas and its scroll-bar strip
// where that is more than the smallest window allows, else the design size.
QSize windowSize(QSize canvas);

// The window's place: centred across the screen and 20 pixels below its middle (halves
// computed in floating point and cut toward zero).
QPoint windowPlace(QSize screen, QSize window);

// Where a viewer's area goes may take on the screen: the screen's available area (panels
// left out) less the viewer's own menu bar, which sits on top of the area.
QRect viewerScreen(QRect available, int menuBarHeight);
// The area's top-left corner on that screen: windowPlace() from the screen's corner, then
// moved the least that keeps an area which fits on the screen wholly on it.
QPoint areaPlaceOn(QRect screen, QSize window);

// The zoom steps in percent, at indices 1 to 8 (0 and 9 to 12 hold 0).
using ZoomTable = std::array<int, 13>;
ZoomTable zoomSteps();
constexpr int kUnscaledStep = 5; // 100 %
constexpr int kSmallestStep = 1; // 10 %
constexpr int kLargestStep = 8;  // 400 %

// The index of the first step equal to the percentage, searching from index 0, or -1.
int stepOf(const ZoomTable& zoom, int percent);
// The step next to a percentage between steps: the first at or above it, or the one below
// that when `down` is set.
int neighbourStep(const ZoomTable& zoom, int percent, bool down);

// One zoom command: the step it starts from (after placing an off-step zoom next to a step)
// and the percentage it goes to, 0 when it stays where it is.
struct ZoomMove {
    int scale;
    int percent;
};
ZoomMove zoomIn(const ZoomTable& zoom, int scale, int percent);
ZoomMove zoomOut(const ZoomTable& zoom, int scale, int percent);

// The zoom of a displayed picture against the working picture, from their heights, rounded
// to the nearest whole percent (halves away from zero).
int zoomPercent(int shownHeight, int workingHeight);

} // namespace kelvara::ViewerLayout
