#pragma once

#include <QLineEdit>

namespace kelvara {

// The whole-number edit field: only digits, ":" and the editing keys get in (any other key
// beeps and is dropped); `cont` keeps the value of the text. KeyDown() comes for every key
// before the filter, TextChanged() after every change of the text, the program's included.
class numField : public QLineEdit {
    Q_OBJECT
public:
    explicit numField(QWidget* parent = nullptr);

    int cont = 0; // the text's value cut to a whole number, 0 for an empty text

    // The value of a text: its leading digits, clamped to the int range.
    static int valueOf(const QString& text);

signals:
    void KeyDown();
    void TextChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kelvara
