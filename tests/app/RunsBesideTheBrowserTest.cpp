// A batch, web-gallery or index-sheet run works beside the browser and the viewers: each run
// here is held after its first item until the test lets it go, and the user goes on meanwhile.
#include "tests/shell/AppFixture.h"
#include "tests/support/BrowserControls.h"
#include "tests/support/Waits.h"

#include "batch/batchWin.h"
#include "browser/MarksFile.h"
#include "common/fartThread.h"
#include "platform/runtime/CoThread.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "shell/proggWin.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// The "OK" of one of the three dialogs whose "OK" starts a run.
QPushButton* okOf(SourceDialog* dialog)
{
    if (auto* batch = qobject_cast<batchWin*>(dialog))
        return batch->PushButton5;
    if (auto* web = qobject_cast<WebWin*>(dialog))
        return web->PushButton1;
    return qobject_cast<indexWin*>(dialog)->PushButton2;
}

class RunsBesideTheBrowserTest : public AppTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        proggWin::setTimer1Period(0);
        // Each run stops after its first item until `release` is set: the loop meanwhile is
        // the program's, as it is between two pictures of a long run.
        SourceDialog::setRunStepWatcher([this](int k, int) {
            if (k != 1)
                return;
            held = true;
            while (!release)
                turn();
        });
        pictures = folder(QStringLiteral("pictures"));
        for (int i = 1; i <= 4; ++i)
            makePicture(pictures + QStringLiteral("/p%1.png").arg(i));
        open();
        browser = BrowserWin::existing();
        ASSERT_NE(browser, nullptr);
        browser->Listfolder(pictures);
        browser->openfolder(pictures);
        WAIT_UNTIL(loaded(browser), 20000);
        ASSERT_EQ(browser->bilder(), 4);
    }

    void TearDown() override
    {
        release = true;
        SourceDialog::setRunStepWatcher(nullptr);
        proggWin::setTimer1Period(1000);
        AppTest::TearDown();
    }

    // Opens the dialog from the browser's button and starts its run into `destination`.
    SourceDialog* startRun(QToolButton* button, const QString& destination)
    {
        button->click();
        SourceDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<SourceDialog*>(window); found && found->isVisible())
                dialog = found;
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        ui.fileAnswers = {destination};
        okOf(dialog)->click();
        return dialog;
    }

    QPoint cellAt(int cell) const { return Canvas1(browser)->cellOnScreen(cell).center(); }

    // Input as the window system hands it over: a window under a modal one never gets it.
    void clickCell(int cell)
    {
        QTest::mouseClick(browser->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          Canvas1(browser)->mapTo(browser, cellAt(cell)));
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(browser->windowHandle(), key, mods);
    }

    static QToolButton* buttonFor(BrowserWin* browser, int which)
    {
        return which == 0 ? BevelButton2(browser) : which == 1 ? BevelButton7(browser) : BevelButton3(browser);
    }

    QString pictures;
    BrowserWin* browser = nullptr;
    bool held = false;
    bool release = false;
};

} // namespace

// 0: Batch, 1: Web Gallery, 2: Image Index.
TEST_P(RunsBesideTheBrowserTest, TheBrowserAndTheViewersStayTheUsersWhileARunWorks)
{
    const QString out = folder(QStringLiteral("out"));
    QPointer<SourceDialog> dialog = startRun(buttonFor(browser, GetParam()), out);
    ASSERT_FALSE(dialog.isNull());
    WAIT_UNTIL(held, 20000);
    ASSERT_NE(proggWin::current(), nullptr);
    EXPECT_EQ(proggWin::current()->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::modalWindow(), nullptr);

    // A click selects, a digit marks, Ctrl+Return opens a viewer.
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    clickCell(3);
    EXPECT_EQ(browser->lastSelPic(), 3);
    EXPECT_TRUE(browser->pic(3).selected);
    key(Qt::Key_5);
    EXPECT_EQ(browser->pic(3).mark, 5);
    key(Qt::Key_Return, Qt::ControlModifier);
    WAIT_EQ(viewerFiles(), QStringList{QStringLiteral("p3.png")}, 20000);

    // The dialog, shown again from its button, refuses a second run and says why.
    const size_t asked = ui.asked.size();
    buttonFor(browser, GetParam())->click();
    ASSERT_TRUE(dialog->isVisible());
    QPushButton* ok = okOf(dialog);
    EXPECT_FALSE(ok->isEnabled());
    QLabel* word = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("A run from this window is under way."))
            word = label;
    ASSERT_NE(word, nullptr);
    EXPECT_TRUE(word->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(ui.asked.size(), asked) << "no destination was asked for";

    release = true;
    WAIT_UNTIL(dialog.isNull() || !dialog->runUnderWay(), 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << "the run closed its dialog";
    EXPECT_EQ(proggWin::current(), nullptr);
    // The mark set meanwhile is the cell's, and the folder's once the browser leaves it.
    EXPECT_EQ(browser->pic(3).mark, 5);
    browser->openfolder(out);
    WAIT_UNTIL(loaded(browser), 20000);
    EXPECT_EQ(MarksFile::read(pictures).marks.of(QStringLiteral("p3.png")), std::optional<int>(5));
}

// A folder dropped on the button of a run going on is refused: the dialog stays hidden with
// the source its run started from, as the drag's source learns.
TEST_P(RunsBesideTheBrowserTest, ADropOnTheButtonOfARunGoingOnIsRefused)
{
    const QString out = folder(QStringLiteral("out"));
    QToolButton* button = buttonFor(browser, GetParam());
    QPointer<SourceDialog> dialog = startRun(button, out);
    ASSERT_FALSE(dialog.isNull());
    WAIT_UNTIL(held, 20000);
    const QString other = folder(QStringLiteral("other"));
    makePicture(other + QStringLiteral("/o.png"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    const QPoint at = button->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &drop);
    EXPECT_FALSE(drop.isAccepted());
    settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->GroupBox1->useBrowser);
    EXPECT_TRUE(dialog->GroupBox1->source.isEmpty());

    release = true;
    WAIT_UNTIL(dialog.isNull() || !dialog->runUnderWay(), 20000);
}

std::string runName(const ::testing::TestParamInfo<int>& info)
{
    const char* names[] = {"Batch", "WebGallery", "ImageIndex"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachRun, RunsBesideTheBrowserTest, ::testing::Values(0, 1, 2), runName);

// Another folder shown while a batch works: the run converts the pictures it started with.
TEST_F(RunsBesideTheBrowserTest, AFolderShownDuringABatchDoesNotChangeWhatItConverts)
{
    const QString others = folder(QStringLiteral("others"));
    for (int i = 1; i <= 3; ++i)
        makePicture(others + QStringLiteral("/other%1.png").arg(i));
    const QString out = folder(QStringLiteral("converted"));
    QPointer<SourceDialog> dialog = startRun(BevelButton2(browser), out);
    ASSERT_FALSE(dialog.isNull());
    qobject_cast<batchWin*>(dialog.data())->PopupMenu1->setCurrentIndex(8);
    WAIT_UNTIL(held, 20000);

    browser->openfolder(others);
    WAIT_UNTIL(loaded(browser), 20000);
    ASSERT_EQ(browser->bilder(), 3);
    release = true;
    WAIT_UNTIL(dialog.isNull() || !dialog->runUnderWay(), 20000);
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name).size(), 4);
    for (const QString& name : QDir(out).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QStringLiteral("other"))) << name.toStdString();
    EXPECT_TRUE(ui.messages.empty());
}

// A quit during a run ends it where it stands, between two pictures: what was written stays,
// and the run's body is not left behind suspended.
TEST_F(RunsBesideTheBrowserTest, AQuitDuringARunEndsIt)
{
    const QString out = folder(QStringLiteral("out"));
    QPointer<SourceDialog> dialog = startRun(BevelButton2(browser), out);
    ASSERT_FALSE(dialog.isNull());
    WAIT_UNTIL(held, 20000);
    EXPECT_TRUE(program->Quit());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(proggWin::current(), nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(dialog.isNull() || !dialog->runUnderWay());
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1);
}

// A dialog deleted during its run (the program ending) unwinds the run first: its sheet goes
// and nothing more is written.
TEST_F(RunsBesideTheBrowserTest, ADialogDeletedDuringItsRunTakesTheRunWithIt)
{
    const QString out = folder(QStringLiteral("out"));
    QPointer<SourceDialog> dialog = startRun(BevelButton2(browser), out);
    ASSERT_FALSE(dialog.isNull());
    WAIT_UNTIL(held, 20000);
    ASSERT_NE(proggWin::current(), nullptr);
    delete dialog.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(proggWin::current(), nullptr);
    release = true;
    settle();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(ui.messages.empty());
}
