/*
 * Draws a 270-degree arc whose start steps 30 degrees every 80 ms, a full turn in 12 ticks; the
 * timer runs only between show and hide.
 */
#include "common/BusyArrows.h"

#include <QPainter>

namespace kelvara {

BusyArrows::BusyArrows(QWidget* parent) : QWidget(parent)
{
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        QWidget::update();
    });
}

void BusyArrows::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 2));
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Angles are in sixteenths of a degree, and the 2-pixel inset keeps the 2-pixel pen inside the
    // widget.
    g.drawArc(box, -angle_ * 16, 270 * 16);
}

void BusyArrows::showEvent(QShowEvent*)
{
    timer_.start();
}

void BusyArrows::hideEvent(QHideEvent*)
{
    timer_.stop();
}

} // namespace kelvara
