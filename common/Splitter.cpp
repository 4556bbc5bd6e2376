/*
 * Lets the user drag a bar to share a window's room between the controls beside it. A press stores
 * the pointer's position within the bar. Each left-button move turns the offset from that position
 * into a step, dragBy trims the step through limitedDelta against the parent's extent,
 * VerticalSplit or HorizontalSplit resize the neighbours and move the bar, and Move is raised. The
 * orientation is read from the bar's current size on every call.
 */
#include "common/Splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace kelvara {

namespace {

// The splitter cursors are drawn for the program as resources 168 and 169; without them
// the system's split cursors stand in.
QCursor splitterCursor(bool vertical)
{
    const QPixmap picture(vertical ? QStringLiteral(":/cursors/168.png") : QStringLiteral(":/cursors/169.png"));
    if (picture.isNull())
        return QCursor(vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
    return QCursor(picture);
}

} // namespace

Splitter::Splitter(QWidget* parent) : QWidget(parent)
{
    PickCursor();
}

void Splitter::PickCursor()
{
    setCursor(splitterCursor(IsVertical()));
}

// With x 100, width 6, Minimum 50, Maximum 80 and a window 400 wide, a step of -60 becomes -50,
// putting the bar at 50, and a step of +250 becomes 214, leaving its trailing edge at 320.
int Splitter::limitedDelta(int delta, int windowExtent) const
{
    if (IsVertical()) {
        if (x() + delta < Minimum)
            delta = Minimum - x();
        // Applied last: in a window too narrow for both limits the trailing one wins.
        if (x() + width() + delta > windowExtent - Maximum)
            delta = windowExtent - Maximum - x() - width();
    } else {
        if (y() + delta < Minimum)
            delta = Minimum - y();
        if (y() + height() + delta > windowExtent - Maximum)
            delta = windowExtent - Maximum - y() - height();
    }
    return delta;
}

int Splitter::windowExtent() const
{
    if (!parentWidget())
        return 0;
    return IsVertical() ? parentWidget()->width() : parentWidget()->height();
}

void Splitter::dragBy(int delta)
{
    if (!parentWidget())
        return;
    delta = limitedDelta(delta, windowExtent());
    if (IsVertical())
        VerticalSplit(delta);
    else
        HorizontalSplit(delta);
    emit Move();
}

void Splitter::clampBeforeResize(int newWindowExtent)
{
    if (!parentWidget())
        return;
    // With no step proposed, the result is negative only when the trailing edge already lies past
    // newWindowExtent minus Maximum: x 300, width 6, Maximum 80 and a new extent of 350 give -36.
    // A positive result is left alone.
    const int delta = limitedDelta(0, newWindowExtent);
    if (delta >= 0)
        return;
    // Never past the leading edge limit, whatever the trailing limit asks.
    const int room = IsVertical() ? x() - Minimum : y() - Minimum;
    // With x 60 and Minimum 50, that -36 shrinks to -10, and a bar already at or before Minimum
    // does not move.
    const int applied = std::max(delta, -std::max(room, 0));
    if (applied == 0)
        return;
    if (IsVertical())
        VerticalSplit(applied);
    else
        HorizontalSplit(applied);
    emit Move();
}

void Splitter::VerticalSplit(int delta)
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    // Only siblings lying wholly within the bar's vertical band change, and scroll bars and
    // separate windows are skipped. With delta 10, a left neighbour 200 wide becomes 210, and a
    // right one at x 206, 194 wide, goes to x 216, 184 wide.
    for (QObject* child : window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control == this || qobject_cast<QScrollBar*>(control) || control->isWindow())
            continue;
        if (control->y() < y() || control->y() + control->height() > y() + height())
            continue;
        QRect r = control->geometry();
        if (r.x() > x()) {
            r.setWidth(r.width() - delta);
            r.moveLeft(r.x() + delta);
        } else {
            r.setWidth(r.width() + delta);
        }
        control->setGeometry(r);
    }
    // The bar moves after the loop, so each sibling's side is judged against the bar's position
    // before this step.
    move(x() + delta, y());
}

void Splitter::HorizontalSplit(int delta)
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    for (QObject* child : window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control == this || control->isWindow())
            continue;
        if (control->x() < x() || control->x() + control->width() > x() + width())
            continue;
        QRect r = control->geometry();
        if (r.y() > y()) {
            r.setHeight(r.height() - delta);
            r.moveTop(r.y() + delta);
        } else {
            r.setHeight(r.height() + delta);
        }
        control->setGeometry(r);
    }
    move(x(), y() + delta);
}

void Splitter::DrawHandlePoint(QPainter& g, int x, int y)
{
    g.setPen(QColor(51, 51, 51));
    g.drawPoint(x, y);
    g.setPen(QColor(255, 255, 255));
    g.drawPoint(x + 1, y + 1);
}

void Splitter::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    if (isActiveWindow() && isEnabled()) {
        const int cx = width() / 2;
        const int cy = height() / 2;
        DrawHandlePoint(g, cx, cy);
        for (int offset : {-4, -8, 4, 8}) {
            if (IsVertical())
                DrawHandlePoint(g, cx, cy + offset);
            else
                DrawHandlePoint(g, cx + offset, cy);
        }
    }
    g.setPen(QColor(184, 184, 184));
    g.setBrush(Qt::NoBrush);
    g.drawRect(0, 0, width() - 1, height() - 1);
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    mXAnchor = event->position().toPoint().x();
    mYAnchor = event->position().toPoint().y();
    event->accept();
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // The bar follows the pointer, so each event gives only the new motion: with the anchor at 3
    // and the pointer at 10 the step is 7, after which the pointer is back at 3 within the bar.
    dragBy(IsVertical() ? at.x() - mXAnchor : at.y() - mYAnchor);
}

void Splitter::enterEvent(QEnterEvent*)
{
    PickCursor();
}

} // namespace kelvara
