/*
 * A fixed-size push button that uses a swatch of currentColor as its icon. A click asks the modal
 * interface for a new colour, and open() raises Open so a listener can set the colour before the
 * first swatch is drawn.
 */
#include "batch/colorSelectButton.h"

#include "platform/runtime/ModalUi.h"

#include <QPainter>
#include <QPixmap>

namespace kelvara {

colorSelectButton::colorSelectButton(QWidget* parent) : QPushButton(parent)
{
    setFixedSize(32, 22);
    connect(this, &QPushButton::clicked, this, &colorSelectButton::Action);
}

QImage colorSelectButton::swatch(const QColor& color, QSize buttonSize)
{
    // The swatch leaves 3 pixels on each side, so the 32 x 22 button gets a 26 x 16 swatch. A
    // button 6 pixels or less in either direction gets an empty image.
    const QSize size(buttonSize.width() - 6, buttonSize.height() - 6);
    if (size.isEmpty())
        return QImage();
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    QPainter painter(&picture);
    painter.setPen(QColor(100, 100, 100));
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    return picture;
}

void colorSelectButton::setColorIcon()
{
    const QImage picture = swatch(currentColor, size());
    setIconSize(picture.size());
    setIcon(QIcon(QPixmap::fromImage(picture)));
}

void colorSelectButton::open()
{
    emit Open();
    setColorIcon();
}

void colorSelectButton::Action()
{
    // If the choice is cancelled, the old colour stays, but the swatch is redrawn either way.
    if (const auto chosen = modalUi().chooseColor(window(), currentColor, QStringLiteral("Select a Color")))
        currentColor = *chosen;
    setColorIcon();
}

} // namespace kelvara
