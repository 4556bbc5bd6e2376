/*
 * Turns picture, screen and window sizes into the viewer window's fit, size, place and zoom steps,
 * as plain functions with no state of their own. fitSize picks a new picture's scaled side,
 * windowSize and windowPlace size and centre the window, and areaPlaceOn keeps it on its screen.
 * zoomIn and zoomOut walk the zoomSteps table, using neighbourStep to place a zoom that sits
 * between steps.
 */
#include "viewer/ViewerLayout.h"

#include <cmath>

namespace kelvara::ViewerLayout {

int fitSize(QSize picture, QSize screen)
{
    const int w = picture.width();
    const int h = picture.height();
    // For a 2000x1000 picture on a 1920x1080 screen the room is 1820x980, and the wide branch
    // returns 1820 because 1820/2000*1000 = 910 stays under 980.
    const int roomW = screen.width() - 100;
    const int roomH = screen.height() - 100;
    if (h >= w && roomH < h)
        return roomH;
    if (w >= h && roomW < w)
        // The wide picture's width becomes the screen's height less 100 when fitting the width
        // would leave it too tall: its longer side is what the scaler is given.
        return double(roomW) / w * h < roomH ? roomW : roomH;
    return 0;
}

QSize windowSize(QSize canvas)
{
    QSize size = kDesignSize;
    // A 190-wide canvas exceeds 185 and gives 205, which is less than the design width of 300; a
    // 150-wide canvas keeps 300.
    if (kMinimumSize.width() - kScrollStrip < canvas.width())
        size.setWidth(canvas.width() + kScrollStrip);
    if (kMinimumSize.height() - kScrollStrip < canvas.height())
        size.setHeight(canvas.height() + kScrollStrip);
    return size;
}

QPoint windowPlace(QSize screen, QSize window)
{
    // A 1920x1080 screen and a 301x201 window give 809.5 and 459.5, which are cut to (809, 459).
    const double left = screen.width() / 2.0 - window.width() / 2.0;
    const double top = screen.height() / 2.0 - window.height() / 2.0 + 20;
    return QPoint(static_cast<int>(std::trunc(left)), static_cast<int>(std::trunc(top)));
}

QRect viewerScreen(QRect available, int menuBarHeight)
{
    return available.adjusted(0, menuBarHeight, 0, 0);
}

namespace {

int keptWithin(int position, int start, int room, int size)
{
    // A window larger than the room is pinned to the start edge.
    if (size > room)
        return start;
    return qBound(start, position, start + room - size);
}

} // namespace

QPoint areaPlaceOn(QRect screen, QSize window)
{
    const QPoint place = screen.topLeft() + windowPlace(screen.size(), window);
    // Twenty pixels below the middle would push a tall window off the bottom.
    return QPoint(keptWithin(place.x(), screen.left(), screen.width(), window.width()),
                  keptWithin(place.y(), screen.top(), screen.height(), window.height()));
}

ZoomTable zoomSteps()
{
    return {0, 10, 25, 50, 75, 100, 200, 300, 400, 0, 0, 0, 0};
}

int stepOf(const ZoomTable& zoom, int percent)
{
    for (int i = 0; i < int(zoom.size()); ++i) {
        if (zoom[size_t(i)] == percent)
            return i;
    }
    return -1;
}

int neighbourStep(const ZoomTable& zoom, int percent, bool down)
{
    int i = kSmallestStep;
    // For 150 % the loop stops at index 6 (200 %), and down gives 5; the loop never passes
    // kLargestStep.
    while (i < kLargestStep && zoom[size_t(i)] < percent)
        ++i;
    return down ? i - 1 : i;
}

ZoomMove zoomIn(const ZoomTable& zoom, int scale, int percent)
{
    // So zoomIn from 150 % starts at step 5 and goes to 200 %, while zoomOut starts at step 6 and
    // goes to 100 %.
    if (scale == -1)
        scale = neighbourStep(zoom, percent, true);
    if (scale < kLargestStep)
        return {scale, zoom[size_t(scale + 1)]};
    return {scale, 0};
}

ZoomMove zoomOut(const ZoomTable& zoom, int scale, int percent)
{
    if (scale == -1)
        scale = neighbourStep(zoom, percent, false);
    if (scale > kSmallestStep)
        return {scale, zoom[size_t(scale - 1)]};
    return {scale, 0};
}

int zoomPercent(int shownHeight, int workingHeight)
{
    if (workingHeight <= 0)
        return 0;
    return static_cast<int>(std::round(double(shownHeight) / workingHeight * 100.0));
}

} // namespace kelvara::ViewerLayout
