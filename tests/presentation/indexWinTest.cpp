/*
 * Drives the indexWin dialog, which lays pictures out on one sheet and opens it in a viewer. The
 * fixture stores a topText, creates a source folder in a temporary home and takes the dialog from
 * indexWin::instance; the tests fill the source with PNGs, press OK (PushButton2) and wait on
 * fartThread1 until the run ends and the dialog is gone. A finished run opens its sheet in a new
 * prevWin recorded in globals::openPrevWins, which TearDown empties.
 */
#include "presentation/indexWin.h"

#include "common/fartThread.h"
#include "common/numField.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"

#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class indexWinTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        globals::topText = QStringLiteral("Stored");
        source = home.file(QStringLiteral("source"));
        QDir().mkpath(source);
        win = indexWin::instance();
    }
    void TearDown() override
    {
        delete indexWin::existing();
        if (proggWin* sheet = proggWin::current())
            sheet->close();
        // The loop ends only because deleting a viewer takes it out of openPrevWins.
        while (!globals::openPrevWins.isEmpty()) {
            QPointer<prevWin> viewer = globals::openPrevWins.last();
            delete viewer.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        globals::topText.clear();
    }

    void pictures(int count)
    {
        QImage image(80, 40, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(image.save(QDir(source).filePath(QStringLiteral("p%1.png").arg(i)), "PNG"));
    }

    bool waitForTheEnd(QPointer<indexWin> window)
    {
        const bool ended = QTest::qWaitFor([&] { return !window || !window->fartThread1->isRunning(); }, 20000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended;
    }

    QString source;
    indexWin* win = nullptr;
};

} // namespace

TEST_F(indexWinTest, AFreshDialogShowsItsDesign)
{
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Image Index"));
    EXPECT_EQ(win->PopupMenu1->currentText(), QStringLiteral("10"));
    EXPECT_EQ(win->PopupMenu2->currentText(), QStringLiteral("Geneva"));
    EXPECT_FALSE(win->CheckBox1->isChecked());
    EXPECT_EQ(win->EditField3->text(), QStringLiteral("Stored"));
    EXPECT_FALSE(win->EditField3->isEnabled());
    // EditField3 is enabled only while CheckBox1 is checked.
    win->CheckBox1->setChecked(true);
    EXPECT_TRUE(win->EditField3->isEnabled());
    EXPECT_EQ(win->EditField1->cont, 200);
    EXPECT_EQ(win->EditField2->cont, 3);
    EXPECT_EQ(win->PopupMenu3->currentText(), QStringLiteral("White"));
    EXPECT_TRUE(win->RadioButton3->isChecked());
}

TEST_F(indexWinTest, TheSheetOpensInAViewerWithoutAFileAtTheChosenDepth)
{
    struct Case {
        // A pointer to member, so each case names the depth button to check on a fresh dialog.
        QRadioButton* indexWin::*button;
        QImage::Format format;
    };
    // Each depth button gives the viewer's image format: 8-bit indexed, RGB555 and RGB32.
    const Case cases[] = {{&indexWin::RadioButton1, QImage::Format_Indexed8},
                          {&indexWin::RadioButton2, QImage::Format_RGB555},
                          {&indexWin::RadioButton3, QImage::Format_RGB32}};
    pictures(4);
    test::ScriptedModalUi ui;
    for (const Case& c : cases) {
        // A run deletes the dialog, so each case takes a new one and chooses the source again.
        win = indexWin::instance();
        win->chooseSource(source);
        (win->*c.button)->setChecked(true);
        win->EditField3->setText(QStringLiteral("Trip"));
        const qsizetype viewers = globals::openPrevWins.size();
        win->PushButton2->click();
        EXPECT_FALSE(win->isVisible());
        ASSERT_TRUE(waitForTheEnd(win));
        EXPECT_EQ(indexWin::existing(), nullptr);
        ASSERT_EQ(globals::openPrevWins.size(), viewers + 1);
        prevWin* viewer = globals::openPrevWins.last();
        // The sheet opens unsaved, with no file, at 640 by 500 in every case.
        EXPECT_TRUE(viewer->file.isEmpty());
        EXPECT_EQ(viewer->rpict.size(), QSize(640, 500));
        EXPECT_EQ(viewer->rpict.format(), c.format);
    }
    // The text typed into EditField3 is stored although CheckBox1 was never checked.
    EXPECT_EQ(globals::topText, QStringLiteral("Trip"));
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(ui.messages.size(), 0u);
}

TEST_F(indexWinTest, StopOpensNoViewerAndClosesTheDialog)
{
    pictures(6);
    test::ScriptedModalUi ui;
    win->chooseSource(source);
    // One column with six pictures; the test waits for the progress sheet and presses its stop
    // button.
    win->EditField2->setText(QStringLiteral("1"));
    QPointer<indexWin> window(win);
    win->PushButton2->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return proggWin::current() != nullptr; }, 20000));
    proggWin::current()->PushButton1_Action();
    ASSERT_TRUE(waitForTheEnd(window));
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
    // Stopping beeps once, opens no viewer and closes the dialog.
    EXPECT_EQ(ui.beeps, 1);
}

TEST_F(indexWinTest, OkRefusesZeroSizeOrColumns)
{
    pictures(1);
    test::ScriptedModalUi ui;
    win->chooseSource(source);
    for (numField* field : {win->EditField1, win->EditField2}) {
        const QString before = field->text();
        // An empty field counts as zero: each one beeps and no run starts.
        field->setText(QString());
        win->PushButton2->click();
        field->setText(before);
    }
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_FALSE(win->fartThread1->isRunning());
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
}
