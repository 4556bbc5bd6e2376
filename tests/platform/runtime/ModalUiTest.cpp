#include "platform/runtime/ModalUi.h"

#include "platform/runtime/CoThread.h"
#include "tests/support/ScriptedModalUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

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

// While a question waits for the user, whatever runs in its loop sees it: a window it belongs
// to is known, work deferred until no dialog is up waits for it to close (and is dropped with
// its context), and a cooperative thread resumed in that loop asks its own question only
// after it, never inside it.
TEST(ModalUi, WhatRunsWhileADialogWaitsWaitsForItToClose)
{
    test::ScriptedModalUi ui;
    QWidget window;
    QWidget other;
    auto gone = std::make_unique<QObject>();
    QStringList log;
    CoThread thread;
    thread.setBody([&] {
        log << QStringLiteral("thread asks");
        MessageRequest request;
        request.message = QStringLiteral("from the thread");
        modalUi().message(nullptr, request);
        log << QStringLiteral("thread answered");
    });
    bool upOnWindow = false, upOnOther = true;
    ui.whileMessageShown = [&](const MessageRequest& request) {
        log << QStringLiteral("shown: ") + request.message;
        if (request.message != QLatin1String("outer"))
            return;
        upOnWindow = modalUi().modalUpOn(&window);
        upOnOther = modalUi().modalUpOn(&other);
        modalUi().whenNoModal(&window, [&] { log << QStringLiteral("deferred"); });
        modalUi().whenNoModal(gone.get(), [&] { log << QStringLiteral("deferred of a gone context"); });
        gone.reset();
        thread.Run();
        // The dialog's own loop goes on meanwhile.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        log << QStringLiteral("outer closes");
    };
    EXPECT_FALSE(modalUi().modalUp());
    MessageRequest outer;
    outer.message = QStringLiteral("outer");
    modalUi().message(&window, outer);
    EXPECT_FALSE(modalUi().modalUp());
    EXPECT_TRUE(upOnWindow);
    EXPECT_FALSE(upOnOther);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thread.isRunning(); }, 10000));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Both wait for the outer question; which of them comes first is the event loop's choice.
    ASSERT_EQ(log.size(), 6) << log.join(u'|').toStdString();
    EXPECT_EQ(log.mid(0, 3), (QStringList{"shown: outer", "thread asks", "outer closes"}));
    QStringList after = log.mid(3);
    after.removeOne(QStringLiteral("deferred"));
    EXPECT_EQ(after, (QStringList{"shown: from the thread", "thread answered"}));
}

// Work deferred while a dialog waits runs once it has closed: a keyed action once however
// often it was asked for, and a failing action stops none of the others.
TEST(ModalUi, DeferredWorkRunsOnceTheDialogClosesAndAFailureStopsNoneOfIt)
{
    test::ScriptedModalUi ui;
    QObject context;
    QStringList log;
    static const char key = 0;
    ui.whileMessageShown = [&](const MessageRequest&) {
        modalUi().whenNoModal(&context, [&] {
            log << QStringLiteral("failing");
            throw std::runtime_error("a deferred action that fails");
        });
        for (int i = 0; i < 3; ++i)
            modalUi().whenNoModal(&context, [&] { log << QStringLiteral("keyed"); }, &key);
        modalUi().whenNoModal(&context, [&] { log << QStringLiteral("last"); });
    };
    modalUi().message(nullptr, MessageRequest{});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{"failing", "keyed", "last"}));
}
