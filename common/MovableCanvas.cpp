/*
 * Shows a picture on a child of a window and moves it inside the window's picture area, by drag or
 * by the window's scroll bars. Each axis is placed on its own by placedPosition, draggedPosition
 * and scrollMaximum. UpdatePosition places the canvas, then UpdateScrollBar copies its position
 * into the bars while the Updating flags mute their echoes in ScrollHorizontal and ScrollVertical.
 * A press stores where the canvas was grabbed, and each drag move keeps that point under the
 * pointer.
 */
#include "common/MovableCanvas.h"

#include "common/Injected.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <exception>

namespace kelvara {

namespace {

// A function-local static: every canvas shares one, and setHandCursors replaces it for all of
// them.
Injected<QCursor>& openHand()
{
    static Injected<QCursor> cursor(Qt::OpenHandCursor);
    return cursor;
}

Injected<QCursor>& closedHand()
{
    static Injected<QCursor> cursor(Qt::ClosedHandCursor);
    return cursor;
}

} // namespace

MovableCanvas::MovableCanvas(QWidget* window) : QWidget(window)
{
    // Hovering shows the open hand, so moves without a button must arrive too.
    setMouseTracking(true);
}

void MovableCanvas::setHandCursors(const QCursor& handUp, const QCursor& handDown)
{
    openHand().set(handUp);
    closedHand().set(handDown);
}

int MovableCanvas::placedPosition(int area, int size, int position)
{
    // Larger than the area: the position is clamped to between area - size and 0. With area 800
    // and size 1000, 50 becomes 0 and -300 becomes -200.
    if (area < size) {
        if (position > 0)
            position = 0;
        if (position + size < area)
            position = area - size;
        return position;
    }
    // Fits: centred, cut toward zero; area 800 and size 301 give trunc(249.5) = 249.
    return static_cast<int>(std::trunc(area / 2.0 - size / 2.0));
}

int MovableCanvas::scrollMaximum(int area, int size)
{
    return area < size ? size - area : 0;
}

int MovableCanvas::draggedPosition(int area, int size, int position, int wanted)
{
    // With 1000 pixels in an area of 800, wanting -250 ends at -200 and wanting 30 ends at 0.
    if (wanted > 0)
        wanted = 0;
    if (area >= size)
        return position; // a picture that fits stays where it is
    return wanted + size < area ? area - size : wanted;
}

QSize MovableCanvas::area() const
{
    const QWidget* window = parentWidget();
    if (!window)
        return QSize();
    return QSize(window->width() - kScrollStrip, window->height() - kScrollStrip);
}

QPoint MovableCanvas::inWindow(const QPointF& local) const
{
    return mapToParent(local.toPoint());
}

bool MovableCanvas::SetPicture(const QImage& picture)
{
    return SetPicture(picture, picture.size());
}

bool MovableCanvas::SetPicture(const QImage& picture, QSize shownSize, bool smooth)
{
    return SetPicture(picture, shownSize, smooth, QTransform());
}

bool MovableCanvas::SetPicture(const QImage& picture, QSize shownSize, bool smooth, const QTransform& drawnAs)
{
    try {
        // Bad input is thrown as bad_alloc so it shares the failure path: the report runs, false
        // comes back and nothing below changes.
        if (picture.isNull() || shownSize.isEmpty() || shownSize.width() > QWIDGETSIZE_MAX ||
            shownSize.height() > QWIDGETSIZE_MAX)
            throw std::bad_alloc();
        // Shared with the caller, not copied: a picture of a hundred megapixels shown at its
        // size would otherwise be held twice. A change made in place through Backdrop()
        // detaches it then.
        QImage shared = picture.convertToFormat(QImage::Format_RGB32);
        if (shared.isNull())
            throw std::bad_alloc();
        // Members change only after the conversion has succeeded, so a failure keeps the former
        // picture.
        backdrop_ = shared;
        smooth_ = smooth;
        drawnAs_ = drawnAs;
    } catch (const std::exception&) {
        if (failureReport_)
            failureReport_();
        return false;
    }
    // Resized before placing, since UpdatePosition centres or clamps by the new size.
    resize(shownSize);
    UpdatePosition();
    update();
    return true;
}

void MovableCanvas::UpdatePosition()
{
    const QSize space = area();
    move(placedPosition(space.width(), width(), x()), placedPosition(space.height(), height(), y()));
    UpdateScrollBar();
}

QScrollBar* MovableCanvas::scrollBar(const char* name) const
{
    if (!parentWidget())
        return nullptr;
    return parentWidget()->findChild<QScrollBar*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void MovableCanvas::UpdateScrollBar()
{
    // The bars' value changes that follow come from here and must not move the canvas: the
    // flags hold while the bars are set, so the user's next change is the first one obeyed.
    const QSize space = area();
    UpdatingHoriz = true;
    UpdatingVert = true;
    if (QScrollBar* bar = scrollBar("HorizontalScrollBar")) {
        // The maximum goes first because QScrollBar clamps a value to its range; with nothing to
        // scroll, the value is left alone.
        bar->setMaximum(scrollMaximum(space.width(), width()));
        if (bar->maximum() > 0)
            bar->setValue(-x());
    }
    if (QScrollBar* bar = scrollBar("VertcalScrollBar")) {
        bar->setMaximum(scrollMaximum(space.height(), height()));
        if (bar->maximum() > 0)
            bar->setValue(-y());
    }
    UpdatingHoriz = false;
    UpdatingVert = false;
}

void MovableCanvas::ScrollHorizontal(int value)
{
    if (!UpdatingHoriz)
        move(-value, y());
}

void MovableCanvas::ScrollVertical(int value)
{
    if (!UpdatingVert)
        move(x(), -value);
}

void MovableCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!drawnAs_.isIdentity() && !backdrop_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
        // Picture pixels go to 0..1, drawnAs turns or mirrors them there, then the canvas size
        // spreads them out. A 2000 x 1000 backdrop on a 400 x 200 canvas sends its corner (2000,
        // 1000) to (1, 1) and, under the identity, to (400, 200).
        const QTransform toUnit = QTransform::fromScale(1.0 / backdrop_.width(), 1.0 / backdrop_.height());
        painter.setWorldTransform(toUnit * drawnAs_ * QTransform::fromScale(width(), height()));
        painter.drawImage(0, 0, backdrop_);
        painter.resetTransform();
    } else if (backdrop_.size() == size()) {
        painter.drawImage(0, 0, backdrop_);
    } else if (!backdrop_.isNull()) {
        // The whole picture is mapped onto the whole canvas and the painter draws only the part
        // to be repainted, so strips painted at different times meet without a seam.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
        painter.drawImage(QRectF(rect()), backdrop_, QRectF(backdrop_.rect()));
    }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // One pixel less each way keeps the frame's right and bottom lines inside the widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void MovableCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setCursor(closedHand().get());
    const QPoint at = inWindow(event->position());
    // The pointer's offset from the canvas corner; each drag move subtracts it to find the wanted
    // position.
    lastX = at.x() - x();
    lastY = at.y() - y();
    dragging_ = true;
    event->accept();
}

void MovableCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = inWindow(event->position());
    // Without a press taken and the left button still held, a move only updates the cursor.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        const QSize space = area();
        move(draggedPosition(space.width(), width(), x(), at.x() - lastX),
             draggedPosition(space.height(), height(), y(), at.y() - lastY));
        UpdateScrollBar();
        return;
    }
    if (!isCropping)
        showHandOrArrow(at);
}

void MovableCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    showHandOrArrow(inWindow(event->position()));
}

void MovableCanvas::showHandOrArrow(const QPoint& at)
{
    const QSize space = area();
    // Open hand over the picture area, the arrow over the scroll strips.
    if (at.x() < space.width() && at.y() < space.height())
        setCursor(openHand().get());
    else
        unsetCursor();
}

} // namespace kelvara
