#include "common/numField.h"

#include "platform/runtime/ModalUi.h"

#include <QKeyEvent>

#include <limits>

namespace kelvara {

namespace {

bool admitted(const QKeyEvent& event)
{
    // Shortcuts (paste, undo) and Escape belong to the field and its dialog, not the filter.
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return true;
    switch (event.key()) {
    case Qt::Key_Backspace: case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Enter: case Qt::Key_Return: case Qt::Key_Delete:
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    const QString text = event.text();
    return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char(':');
}

} // namespace

numField::numField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        cont = valueOf(text);
        emit TextChanged();
    });
}

int numField::valueOf(const QString& text)
{
    long long value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return int(value);
}

void numField::keyPressEvent(QKeyEvent* event)
{
    emit KeyDown();
    if (!admitted(*event)) {
        modalUi().beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace kelvara
