#include "platform/runtime/ModalUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// Presses the button with the given text on the message box that is up.
void pressWhenShown(const QString& caption)
{
    QTimer::singleShot(0, [caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == caption)
                button->click();
    });
}

} // namespace

TEST(QtModalUi, MessageAnswersTheButtonThatWasPressed)
{
    struct Row {
        QString cancel, alternate, press;
        MessageButton expected;
    };
    const Row rows[] = {
        {{}, {}, QStringLiteral("OK"), MessageButton::Action},
        {QStringLiteral("Cancel"), {}, QStringLiteral("Cancel"), MessageButton::Cancel},
        {QStringLiteral("Cancel"), QStringLiteral("Don't Save"), QStringLiteral("Don't Save"), MessageButton::Alternate},
        {QStringLiteral("Cancel"), QStringLiteral("Don't Save"), QStringLiteral("OK"), MessageButton::Action},
    };
    QtModalUi ui;
    for (const Row& row : rows) {
        pressWhenShown(row.press);
        MessageRequest request;
        request.message = QStringLiteral("Message");
        request.cancelCaption = row.cancel;
        request.alternateCaption = row.alternate;
        EXPECT_EQ(ui.message(nullptr, request), row.expected) << row.press.toStdString();
    }
}
