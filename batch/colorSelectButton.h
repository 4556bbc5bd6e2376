#pragma once

#include <QColor>
#include <QPushButton>

namespace kelvara {

// A button that shows a swatch of its colour and lets the user choose another one.
class colorSelectButton : public QPushButton {
    Q_OBJECT
public:
    explicit colorSelectButton(QWidget* parent = nullptr);

    QColor currentColor{0, 0, 0};

    // Draws the swatch of currentColor: the button less 3 pixels on each side, framed in grey.
    void setColorIcon();
    // The button's open step: raises Open (so the window can set the first colour), then
    // draws the swatch.
    void open();

    // The swatch of a colour for a button of the given size.
    static QImage swatch(const QColor& color, QSize buttonSize);

signals:
    void Open();

private:
    void Action();
};

} // namespace kelvara
