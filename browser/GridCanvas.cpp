#include "browser/GridCanvas.h"

#include "browser/DragData.h"
#include "browser/GridGeometry.h"
#include "platform/runtime/Clock.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

namespace kelvara {

namespace {

const QColor kBackdrop(237, 243, 254);
const QColor kOutline(100, 100, 100);

} // namespace

GridCanvas::GridCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Canvas1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
}

void GridCanvas::showCells(CellList& cells)
{
    cells_ = &cells;
    cellsRemoved();
}

int GridCanvas::addCell()
{
    return cells_->add();
}

void GridCanvas::removeCell(int i)
{
    if (i < 1 || i > bilder())
        return;
    cells_->remove(i);
    cellsRemoved();
}

void GridCanvas::clearCells()
{
    cells_->clear();
    cellsRemoved();
}

void GridCanvas::cellsRemoved()
{
    // The cells after a removed one move up: the pointer is no longer over the cell it entered.
    hoverCell(0, QPoint());
    placed_ = std::min(placed_, bilder());
    update();
}

int GridCanvas::layoutCells()
{
    columns_ = GridGeometry::columns(width());
    for (int i = placed_ + 1; i <= bilder(); ++i)
        pic(i).visible = true;
    placed_ = bilder();
    update();
    return GridGeometry::rows(bilder(), columns_);
}

void GridCanvas::scrollContentTo(int value)
{
    const int moved = scrollValue_ - value;
    scrollValue_ = value;
    if (moved == 0)
        return;
    // Other cells now lie under the pointer: the one it entered is left behind.
    hoverCell(0, QPoint());
    // Move what stays on screen and repaint only the uncovered strip; frames and cells are
    // painted from their index, so the result matches a full repaint.
    scroll(0, moved);
}

QRect GridCanvas::cellOnScreen(int i) const
{
    return GridGeometry::cellRect(i, columns_).translated(0, -scrollValue_);
}

QRect GridCanvas::frameOnScreen(int i) const
{
    return GridGeometry::selectionFrame(i, columns_).translated(0, -scrollValue_);
}

int GridCanvas::cellAtPoint(QPoint point) const
{
    const int i = GridGeometry::cellAt(point + QPoint(0, scrollValue_), columns_, placed_);
    return i;
}

bool GridCanvas::isOnScreen(int i) const
{
    return i >= 1 && i <= placed_ && cellOnScreen(i).intersects(rect());
}

GridGeometry::Range GridCanvas::rowsOnScreen() const
{
    return GridGeometry::cellsInBand(scrollValue_, height(), columns_, placed_);
}

void GridCanvas::repaintCell(int i)
{
    if (i >= 1 && i <= bilder())
        update(frameOnScreen(i));
}

void GridCanvas::paintEvent(QPaintEvent* event)
{
    QPainter g(this);
    const QRect dirty = event->rect();
    g.fillRect(dirty, kBackdrop);
    const auto range =
        GridGeometry::cellsInBand(dirty.top() + scrollValue_, dirty.height(), columns_, placed_);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    for (int i = range.first; i <= range.last; ++i) {
        if (!pic(i).selected)
            continue;
        const QRect frame = frameOnScreen(i);
        g.fillRect(frame, highlight);
        g.setPen(kOutline);
        g.setBrush(Qt::NoBrush);
        g.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    for (int i = range.first; i <= range.last; ++i) {
        const QRect place = cellOnScreen(i);
        if (place.intersects(dirty))
            paintCell(g, i, place);
    }
}

void GridCanvas::paintCell(QPainter& g, int i, const QRect& place) const
{
    const ImgItem& cell = pic(i);
    g.save();
    g.translate(place.topLeft());
    g.fillRect(QRect(0, 0, place.width(), place.height()), kBackdrop);
    if (!cell.picture.isNull())
        g.drawImage(QPoint(0, 0), cell.picture);
    g.setPen(kOutline);
    g.setBrush(Qt::NoBrush);
    g.drawRect(0, 0, place.width() - 1, place.height() - 1);
    g.drawLine(0, GridGeometry::kThumbnail - 1, place.width() - 1, GridGeometry::kThumbnail - 1);
    if (cell.mark != 0 && badge) {
        const QImage& picture = badge(cell.mark);
        if (!picture.isNull())
            g.drawImage(QPoint(place.width() - GridGeometry::kBadgeWidth, 0), picture);
    }
    // The name label covers the band under the thumbnail.
    const QRect label(0, GridGeometry::kThumbnail, place.width(), GridGeometry::kLabelHeight);
    QFont font = g.font();
    font.setPixelSize(11);
    g.setFont(font);
    g.setPen(Qt::black);
    // A name may hold line ends; the label has room for one line.
    QString oneLine = cell.name;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString text = g.fontMetrics().elidedText(oneLine, Qt::ElideMiddle, label.width() - 4);
    g.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, text);
    g.restore();
}

void GridCanvas::mousePressEvent(QMouseEvent* event)
{
    const int i = cellAtPoint(event->position().toPoint());
    if (i > 0) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        const bool contextual = event->button() == Qt::RightButton ||
            (event->button() == Qt::LeftButton && (mods & Qt::MetaModifier));
        const bool shiftOrCommand = mods & (Qt::ShiftModifier | Qt::ControlModifier);
        const CellPress press = cellMouseDown(pic(i), clock().ticks(), clock().doubleClickTicks(),
                                              shiftOrCommand, contextual);
        if (press != CellPress::None)
            emit cellPressed(i, press, mods);
    }
    emit gridPressed(event);
}

void GridCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    hoverCell(cellAtPoint(at), at);
    emit mouseMoved(at, event->buttons());
    QWidget::mouseMoveEvent(event);
}

void GridCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    carried_.entered();
    dragMoveEvent(event);
}

void GridCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    // Only files and folders of this machine; the grid's own cells are not taken back.
    const Qt::DropAction action = DragData::openingAction(event->possibleActions());
    if (carried_.read(DragData::localItems(event->mimeData())).isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void GridCanvas::dragLeaveEvent(QDragLeaveEvent* event)
{
    carried_.left();
    QWidget::dragLeaveEvent(event);
}

void GridCanvas::dropEvent(QDropEvent* event)
{
    const QStringList items = carried_.atDrop(DragData::localItems(event->mimeData()));
    const Qt::DropAction action = DragData::openingAction(event->possibleActions());
    if (items.isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The files are only opened: the source must keep them.
    event->setDropAction(action);
    event->accept();
    // Opening a folder or a picture may ask or report: not inside the drag.
    QMetaObject::invokeMethod(this, [this, items] { emit itemsDropped(items); }, Qt::QueuedConnection);
}

void GridCanvas::leaveEvent(QEvent* event)
{
    hoverCell(0, QPoint());
    QWidget::leaveEvent(event);
}

void GridCanvas::hoverCell(int i, QPoint at)
{
    if (i == hovered_) {
        if (i > 0)
            emit cellMoved(i, at);
        return;
    }
    const int left = hovered_;
    hovered_ = i;
    if (left > 0)
        emit cellExited(left);
    if (i > 0)
        emit cellEntered(i);
}

void GridCanvas::keyPressEvent(QKeyEvent* event)
{
    emit keyPressed(event);
    // An unused Tab would reach the window, which moves the focus on.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        event->accept();
}

void GridCanvas::wheelEvent(QWheelEvent* event)
{
    // Only strictly inside the grid, as the browser's edge pixels belong to its frame.
    const QPoint at = event->position().toPoint();
    if (at.x() <= 0 || at.y() <= 0 || at.x() >= width() || at.y() >= height()) {
        event->ignore();
        return;
    }
    // Collect fine-grained wheels into whole units of 120.
    wheelRemainder_ += event->angleDelta().y();
    const int units = wheelRemainder_ / 120;
    wheelRemainder_ -= units * 120;
    if (units != 0)
        emit wheelMoved(units);
    event->accept();
}

} // namespace kelvara
