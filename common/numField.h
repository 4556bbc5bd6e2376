#pragma once

#include <QLineEdit>

namespace kelvara {

// The edit field for whole numbers: only digits (and ":"), and the editing keys get through;
// any other key beeps and changes nothing. `cont` always holds the whole-number value of the
// text, whoever set it.
class numField : public QLineEdit {
    Q_OBJECT
public:
    explicit numField(QWidget* parent = nullptr);

    int cont = 0;

    // The number at the start of a text, cut toward zero; 0 when the text starts with none
    // ("250.9" gives 250, "12:5" gives 12, "abc" gives 0).
    static int wholeNumber(const QString& text);
    // Whether a key press may reach the text.
    static bool acceptsKey(int key, const QString& text);

signals:
    // Raised for every key pressed in the field, before it is accepted or refused.
    void KeyDown();
    // Raised after each change of the text, once `cont` holds the new value.
    void TextChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TextChange();
};

} // namespace kelvara
