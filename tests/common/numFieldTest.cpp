/*
 * Tests numField, a line edit that takes digits and colons, beeps through the scripted UI at other
 * characters, raises KeyDown on key presses, and keeps cont as the whole number of its text.
 */
#include "common/numField.h"

#include "tests/support/ScriptedModalUi.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvara;

TEST(numFieldTest, WholeNumberOfATextIsTheNumberAtItsStartCutTowardZero)
{
    // Cases: leading spaces are skipped, reading stops at the first non-digit ("12:5" and "1e3"
    // give 12 and 1), fractions are cut toward zero ("-3.7" gives -3), text not starting with a
    // digit gives 0, and a value past the int range stops at 2147483647.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},      {"400", 400},  {"250.9", 250}, {"abc", 0},   {"12:5", 12},   {"  7", 7},
        {"-3.7", -3}, {".5", 0},     {"0", 0},       {"9x9", 9},   {"1e3", 1},     {"99999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numField::wholeNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(numFieldTest, DigitsColonAndEditingKeysPassOthersBeepAndChangeNothing)
{
    test::ScriptedModalUi ui;
    numField field;
    QSignalSpy keyDowns(&field, &numField::KeyDown);
    QTest::keyClicks(&field, QStringLiteral("12:5"));
    EXPECT_EQ(field.text(), QStringLiteral("12:5"));
    EXPECT_EQ(field.cont, 12);
    EXPECT_EQ(ui.beeps, 0);

    // Each of the four refused characters beeps once and leaves the text unchanged; together with
    // the four accepted keys they make eight KeyDown signals.
    for (const char key : {'-', '.', 'a', ' '})
        QTest::keyClick(&field, key);
    EXPECT_EQ(field.text(), QStringLiteral("12:5"));
    EXPECT_EQ(ui.beeps, 4);
    // KeyDown is raised for refused keys too.
    EXPECT_EQ(keyDowns.count(), 8);

    QTest::keyClick(&field, Qt::Key_Left);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("125"));
    // Home is expected to beep, raising the count to 5, while the arrow, deletion, Return, Enter,
    // Up and Shift keys are expected to stay silent.
    QTest::keyClick(&field, Qt::Key_Home);
    EXPECT_EQ(ui.beeps, 5);
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter);
    QTest::keyClick(&field, Qt::Key_Up);
    QTest::keyClick(&field, Qt::Key_Shift);
    EXPECT_EQ(ui.beeps, 5);

    // Shortcuts are commands, not characters: select all, then a digit replaces the text.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, '7');
    EXPECT_EQ(field.text(), QStringLiteral("7"));
    EXPECT_EQ(ui.beeps, 5);
    // Every key raises KeyDown first, shortcuts included.
    EXPECT_EQ(keyDowns.count(), 17);
}

TEST(numFieldTest, EscapeInTheFieldReachesTheDialogsCancel)
{
    test::ScriptedModalUi ui;
    QDialog dialog;
    auto* field = new numField(&dialog);
    dialog.show();
    field->setFocus();
    // Escape is not swallowed by the field: the dialog is rejected and hidden, and no beep sounds.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ui.beeps, 0);
}

TEST(numFieldTest, TextSetByTheProgramRefreshesContBeforeTextChanged)
{
    numField field;
    EXPECT_EQ(field.cont, 0);
    int seen = -1;
    QObject::connect(&field, &numField::TextChanged, [&] { seen = field.cont; });
    // cont is already 250 when TextChanged handlers run, and text that yields no number sets it
    // back to 0.
    field.setText(QStringLiteral("250.9"));
    EXPECT_EQ(seen, 250);
    field.setText(QStringLiteral("abc"));
    EXPECT_EQ(seen, 0);
}
