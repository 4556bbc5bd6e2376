#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>

#include <optional>

// The viewer's turns and mirrors, apart from its window.
namespace kelvara::Turns {

enum class Turn { Clockwise, CounterClockwise, Half, FlipVertical, FlipHorizontal };

// The turn of an Image-menu item ("RotateRotateCW", ...), none for any other item.
std::optional<Turn> forMenuItem(const QString& name);

// The picture turned or mirrored by its transform; a null picture when that fails.
QImage applied(const QImage& picture, Turn turn);

// The size a picture shown at `shown` takes after the turn: quarter turns swap the sides.
QSize shownSize(QSize shown, Turn turn);

// Where the turn takes a point of the picture, both sides counted from 0 to 1.
QTransform onUnitSquare(Turn turn);

} // namespace kelvara::Turns
