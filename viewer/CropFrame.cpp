/*
 * Computes the crop frame's geometry in window coordinates and copies out the picture under it.
 * pressAt turns a press into a Press, whose corner and margins pulled reads. moved and pulled both
 * keep the frame on the canvas. sourceRect scales the frame into picture pixels, and cutOut copies
 * that rectangle.
 */
#include "viewer/CropFrame.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>
#include <new>

namespace kelvara::CropFrame {

// Example: a window of 800 x 600 and a canvas of 640 x 480 give a 540 x 380 frame at (130, 110); a
// half pixel is truncated.
QRect startFrame(QSize window, QSize canvas)
{
    const int width = std::max((window.width() < canvas.width() ? window.width() : canvas.width()) - 100, kSmallest);
    const int height =
        std::max((window.height() < canvas.height() ? window.height() : canvas.height()) - 100, kSmallest);
    const int left = int(std::trunc(window.width() / 2.0 - width / 2.0));
    const int top = int(std::trunc(window.height() / 2.0 - height / 2.0));
    return QRect(left, top, width, height);
}

Press pressAt(QSize frame, QPoint at)
{
    const int w = frame.width();
    const int h = frame.height();
    const int x = at.x();
    const int y = at.y();
    // A frame is at least 13 wide, so the right zone (x >= 7) and the left zone (x <= 6) never
    // overlap. A 200 x 100 frame pressed at (197, 98) gives {1, 3, 2}.
    if (x >= w - kHandle && y >= h - kHandle)
        return {1, w - x, h - y};
    if (x <= kHandle && y <= kHandle)
        return {2, x, y};
    if (x >= w - kHandle && y <= kHandle)
        return {3, w - x, y};
    if (x <= kHandle && y >= h - kHandle)
        return {4, x, h - y};
    return {};
}

namespace {

// One axis of a move: where the frame's near edge goes.
int movedEdge(int wanted, int size, int low, int high)
{
    if (wanted >= low && wanted + size <= high)
        return wanted;
    // Otherwise the edge is pinned to the side it overshot: with low 0, high 500 and size 100,
    // wanted 450 becomes 400 and wanted -20 becomes 0.
    return wanted > low ? high - size : low;
}

} // namespace

QRect moved(const QRect& frame, const QRect& canvas, QPoint mouse, QPoint grab)
{
    const int right = canvas.x() + canvas.width();
    const int bottom = canvas.y() + canvas.height();
    QRect result = frame;
    result.moveLeft(movedEdge(mouse.x() - grab.x(), frame.width(), canvas.x(), right));
    result.moveTop(movedEdge(mouse.y() - grab.y(), frame.height(), canvas.y(), bottom));
    return result;
}

QRect pulled(const QRect& frame, const QRect& canvas, QPoint mouse, const Press& press)
{
    const int BL = canvas.x();
    const int BT = canvas.y();
    const int BR = BL + canvas.width();
    const int BB = BT + canvas.height();
    int L = frame.x();
    int T = frame.y();
    int W = frame.width();
    int H = frame.height();
    // Modes 1 to 4 each set one horizontal and one vertical flag, so right and left (or bottom and
    // top) never both run.
    const bool right = press.resMode == 1 || press.resMode == 3;
    const bool bottom = press.resMode == 1 || press.resMode == 4;
    const bool left = press.resMode == 2 || press.resMode == 4;
    const bool top = press.resMode == 2 || press.resMode == 3;
    if (right) {
        // Adding margX back keeps the distance between the mouse and the right edge that it had
        // when pressed.
        int w = press.margX + mouse.x() - L;
        if (L + w > BR)
            w = BR - L;
        W = std::max(w, kSmallest);
    }
    if (bottom) {
        int h = press.margY + mouse.y() - T;
        if (T + h > BB)
            h = BB - T;
        H = std::max(h, kSmallest);
    }
    if (left) {
        // Example: L 100, W 200, margX 3 and mouse x 295 give n 292 and w 8, so the width becomes
        // 13 and the left edge 287.
        int n = std::max(mouse.x() - press.margX, BL);
        int w = L + W - n;
        if (w < kSmallest) {
            w = kSmallest;
            n = L + W - kSmallest;
        }
        L = n;
        W = w;
    }
    if (top) {
        int n = std::max(mouse.y() - press.margY, BT);
        int h = T + H - n;
        if (h < kSmallest) {
            h = kSmallest;
            n = T + H - kSmallest;
        }
        T = n;
        H = h;
    }
    return QRect(L, T, W, H);
}

QRect sourceRect(QSize working, QSize canvas, QSize frame, QPoint frameOffset)
{
    if (canvas.isEmpty())
        return {};
    // Each side by its own factor: the canvas's sides were each cut to whole pixels, so one
    // factor for both would reach past the picture's edge on one of them or stop short of it.
    // Whole numbers throughout, so a frame over the whole canvas gives the whole picture.
    const auto cut = [](qint64 value, int pictureSide, int canvasSide) {
        // value is 64-bit before the multiplication, so the product cannot overflow int. Example:
        // a 4000 x 3000 picture, an 800 x 600 canvas and a 400 x 300 frame at (200, 150) give
        // (1000, 750, 2000, 1500).
        return int(value * pictureSide / canvasSide);
    };
    return QRect(cut(frameOffset.x(), working.width(), canvas.width()),
                 cut(frameOffset.y(), working.height(), canvas.height()),
                 cut(frame.width(), working.width(), canvas.width()),
                 cut(frame.height(), working.height(), canvas.height()));
}

QImage cutOut(const QImage& picture, const QRect& source)
{
    if (source.isEmpty() || picture.isNull())
        return {};
    try {
        QImage result(source.size(), QImage::Format_RGB32);
        if (result.isNull())
            return {};
        result.fill(Qt::white);
        // Only the part that lies on the picture is read.
        const QRect inside = source.intersected(picture.rect());
        if (!inside.isEmpty()) {
            QPainter painter(&result);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Example: source (-10, -10, 50, 50) on a 100 x 100 picture reads (0, 0, 40, 40) and
            // draws it at (10, 10), leaving white above and to the left.
            painter.drawImage(inside.topLeft() - source.topLeft(), picture, inside);
        }
        result.setDotsPerMeterX(picture.dotsPerMeterX());
        result.setDotsPerMeterY(picture.dotsPerMeterY());
        result.setColorSpace(picture.colorSpace());
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace kelvara::CropFrame
