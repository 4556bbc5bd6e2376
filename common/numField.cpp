#include "common/numField.h"

#include "platform/runtime/ModalUi.h"

#include <QKeyEvent>

#include <cmath>
#include <limits>

namespace kelvara {

numField::numField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &numField::TextChange);
    cont = wholeNumber(text());
}

int numField::wholeNumber(const QString& text)
{
    // Reads like a number parser that stops at the first character it cannot use: an
    // optional sign, digits, one point and more digits.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    const qsizetype digitsStart = end;
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    if (end < trimmed.size() && trimmed[end] == u'.') {
        ++end;
        while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
            ++end;
    }
    if (end == digitsStart || (end == digitsStart + 1 && trimmed[digitsStart] == u'.'))
        return 0;
    const double value = std::trunc(trimmed.left(end).toDouble());
    // Far beyond any size or count a field asks for; clamping keeps the conversion defined.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

bool numField::acceptsKey(int key, const QString& text)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    if (text.size() != 1)
        return false;
    const char16_t code = text[0].unicode();
    return code >= u'0' && code <= u':';
}

void numField::keyPressEvent(QKeyEvent* event)
{
    // A modifier pressed alone is not a key of the text.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    emit KeyDown();
    // Ctrl shortcuts (select all, copy, paste, undo) are commands, not typed characters, and
    // Escape belongs to the dialog's Cancel: both pass the filter untouched.
    if ((event->modifiers() & Qt::ControlModifier) || event->key() == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!acceptsKey(event->key(), event->text())) {
        modalUi().beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void numField::TextChange()
{
    cont = wholeNumber(text());
    emit TextChanged();
}

} // namespace kelvara
