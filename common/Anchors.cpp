/*
 * Moves and stretches the registered controls when their container is resized. It watches the
 * container's resize events and shifts each control by the change in width and height.
 */
#include "common/Anchors.h"

#include <QResizeEvent>
#include <QWidget>

namespace kelvara {

// Parented to the container, so it is deleted along with it.
Anchors::Anchors(QWidget* container) : QObject(container), container_(container)
{
    container->installEventFilter(this);
}

void Anchors::follow(QWidget* control, int edges)
{
    followers_.push_back({control, edges});
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != container_ || event->type() != QEvent::Resize)
        return false;
    auto* resize = static_cast<QResizeEvent*>(event);
    const QSize before = resize->oldSize();
    const QSize after = resize->size();
    // The first resize has no valid old size and is skipped, so the initial layout stays as it is.
    if (!before.isValid() || before == after)
        return false;
    if (beforeResize)
        beforeResize(before, after);
    const int dw = after.width() - before.width();
    const int dh = after.height() - before.height();
    // A container 100 wider widens a Left|Right control by 100 and moves a Right-only one 100 to
    // the right. Controls already deleted are passed over.
    for (const Follower& f : followers_) {
        if (!f.control)
            continue;
        QRect r = f.control->geometry();
        if ((f.edges & Left) && (f.edges & Right))
            r.setWidth(r.width() + dw);
        else if (f.edges & Right)
            r.moveLeft(r.left() + dw);
        if ((f.edges & Top) && (f.edges & Bottom))
            r.setHeight(r.height() + dh);
        else if (f.edges & Bottom)
            r.moveTop(r.top() + dh);
        f.control->setGeometry(r);
    }
    if (afterResize)
        afterResize();
    // Answering false lets the container handle its own resize too.
    return false;
}

} // namespace kelvara
