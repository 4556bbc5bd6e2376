#pragma once

#include <QLabel>

namespace kelvara {

// A label that shows its text as written: file and folder names must never be read as markup.
inline QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace kelvara
