#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

// The arithmetic of the crop frame, apart from its control. Places are in the viewer's
// window coordinates unless said otherwise; the picture canvas is the rectangle `canvas`.
namespace kelvara::CropFrame {

constexpr int kSmallest = 13; // the frame's smallest width and height
constexpr int kHandle = 6;    // the side of a corner handle and of its press zone

// The frame that crop mode starts with: 100 pixels narrower and lower than the picture
// canvas, or than the window where that is smaller, at least 13 x 13, centred in the window.
QRect startFrame(QSize window, QSize canvas);

// Which corner a press pulls: 0 none (the frame moves), 1 bottom right, 2 top left, 3 top
// right, 4 bottom left; and the press's distance from the edges that will move.
struct Press {
    int resMode = 0;
    int margX = 0;
    int margY = 0;
};
// `at` is in the frame's own coordinates.
Press pressAt(QSize frame, QPoint at);

// The frame moved by the mouse at `mouse`, held at `grab` inside the frame: it follows the
// mouse but stays on the canvas.
QRect moved(const QRect& frame, const QRect& canvas, QPoint mouse, QPoint grab);

// The frame with the pressed corner pulled to the mouse: the opposite edges stay, the pulled
// ones stop at the canvas's edges, and the frame stays at least 13 x 13.
QRect pulled(const QRect& frame, const QRect& canvas, QPoint mouse, const Press& press);

// The part of the working picture under the frame: the frame's size and offset from the
// canvas (frameOffset), across times working width / canvas width and down times working
// height / canvas height, each cut to a whole number.
QRect sourceRect(QSize working, QSize canvas, QSize frame, QPoint frameOffset);

// A copy of that part of the picture, pixel for pixel; what lies outside the picture is
// white. A null picture when the part is empty or cannot be made.
QImage cutOut(const QImage& picture, const QRect& source);

} // namespace kelvara::CropFrame
