#include "shell/proggWin.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "tests/support/ScriptedModalUi.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kelvara;

namespace {

bool sheetGone()
{
    return QTest::qWaitFor([] { return proggWin::current() == nullptr; }, 10000);
}

// Every test starts with no sheet and the given self-close period.
class ProggWinTest : public ::testing::Test {
protected:
    void SetUp() override { proggWin::setTimer1Period(40); }
    void TearDown() override
    {
        if (proggWin* sheet = proggWin::current())
            sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        proggWin::setTimer1Period(1000);
    }
};

} // namespace

TEST_F(ProggWinTest, SheetFollowsItsDesign)
{
    ProgressJob job;
    EXPECT_EQ(proggWin::current(), nullptr);
    job.show();
    proggWin* sheet = proggWin::current();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(job.sheet(), sheet);
    EXPECT_EQ(sheet->size(), QSize(270, 92));

    struct Row {
        QWidget* control;
        QRect geometry;
    };
    const Row rows[] = {
        {sheet->StaticText1, QRect(19, 10, 100, 20)},
        {sheet->ProgressBar1, QRect(13, 32, 245, 20)},
        {sheet->PushButton1, QRect(189, 59, 69, 20)},
        {sheet->StaticText2, QRect(20, 59, 100, 20)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.control->geometry(), row.geometry) << row.control->metaObject()->className();
    EXPECT_EQ(sheet->StaticText1->text(), QStringLiteral("Progress:"));
    EXPECT_EQ(sheet->PushButton1->text(), QStringLiteral("Stop"));
    EXPECT_EQ(sheet->StaticText2->text(), QString());
    EXPECT_EQ(sheet->ProgressBar1->value(), 0);
    EXPECT_FALSE(sheet->Timer1->isActive());
    EXPECT_EQ(sheet->Timer1->interval(), 40);

    job.setMaximum(12);
    job.setValue(3);
    job.setText(QStringLiteral("3 of 12"));
    EXPECT_EQ(sheet->ProgressBar1->maximum(), 12);
    EXPECT_EQ(sheet->ProgressBar1->value(), 3);
    EXPECT_EQ(sheet->StaticText2->text(), QStringLiteral("3 of 12"));
    EXPECT_FALSE(job.stoping());

    job.close();
    EXPECT_EQ(proggWin::current(), nullptr);
}

TEST_F(ProggWinTest, ShownAsASheetOnAWindowOrOnItsOwn)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    struct Row {
        const char* what;
        QWidget* parent;
        bool plain;
        Qt::WindowModality modality;
    };
    const Row rows[] = {
        {"sheet", &window, false, Qt::WindowModal},
        {"on its own", nullptr, false, Qt::ApplicationModal},
        // A run's sheet leaves the other windows to the user.
        {"plain", nullptr, true, Qt::NonModal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProgressJob job;
        // Returns at once: the sheet never waits for the user.
        if (row.plain)
            job.showPlain();
        else
            job.show(row.parent);
        proggWin* sheet = proggWin::current();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->parentWidget(), row.parent);
        EXPECT_EQ(sheet->windowModality(), row.modality);
        EXPECT_TRUE(sheet->isWindow());
        job.close();
    }
}

TEST_F(ProggWinTest, StopReachesTheJobAndTheSheetSaysSoUntilTheJobEnds)
{
    ProgressJob job;
    job.show();
    job.setMaximum(10);
    proggWin* sheet = proggWin::current();
    QTest::mouseClick(sheet->PushButton1, Qt::LeftButton);

    EXPECT_TRUE(job.stoping());
    EXPECT_TRUE(sheet->Timer1->isActive());
    EXPECT_TRUE(sheet->Timer1->isSingleShot());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->finishing(); }, 10000));
    // The job's item outlasts the period: the sheet stays, saying what goes on, and the
    // job's own counts no longer replace that.
    EXPECT_EQ(proggWin::current(), sheet);
    EXPECT_EQ(sheet->StaticText2->text(), QStringLiteral("Stopping..."));
    EXPECT_FALSE(sheet->PushButton1->isEnabled());
    job.setText(QStringLiteral("4 of 10"));
    EXPECT_EQ(sheet->StaticText2->text(), QStringLiteral("Stopping..."));
    EXPECT_TRUE(job.stoping());
    job.close();
    EXPECT_EQ(proggWin::current(), nullptr);

    // The next job starts clear, on a fresh sheet.
    ProgressJob next;
    EXPECT_FALSE(next.stoping());
    next.show();
    ASSERT_NE(proggWin::current(), nullptr);
    EXPECT_EQ(proggWin::current()->ProgressBar1->maximum(), 100);
    EXPECT_EQ(proggWin::current()->ProgressBar1->value(), 0);
    EXPECT_FALSE(proggWin::current()->Timer1->isActive());
    EXPECT_FALSE(proggWin::current()->finishing());
}

TEST_F(ProggWinTest, EscapePressesStop)
{
    ProgressJob job;
    job.show();
    proggWin* sheet = proggWin::current();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(job.stoping());
    EXPECT_EQ(proggWin::current(), sheet);
    EXPECT_TRUE(sheet->Timer1->isActive());
}

TEST_F(ProggWinTest, EachPressArmsTheTimerAgain)
{
    proggWin::setTimer1Period(60000);
    ProgressJob job;
    job.show();
    proggWin* sheet = proggWin::current();
    sheet->PushButton1->click();
    QTest::qWait(30);
    const int leftBeforeSecondPress = sheet->Timer1->remainingTime();
    sheet->PushButton1->click();
    EXPECT_GT(sheet->Timer1->remainingTime(), leftBeforeSecondPress);
    EXPECT_TRUE(job.stoping());
}

// Two runs at once (a batch shown plainly, a folder load on its window): each has its own
// sheet, one ending leaves the other's, and Stop reaches only the job of its sheet.
TEST_F(ProggWinTest, EachJobHasItsOwnSheetAndStopReachesOnlyItsJob)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    struct Row {
        const char* pressed;
        bool batchStops;
        bool loadStops;
    };
    const Row rows[] = {{"batch", true, false}, {"load", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pressed);
        ProgressJob batch;
        batch.show();
        ProgressJob load;
        load.show(&window);
        ASSERT_NE(batch.sheet(), nullptr);
        ASSERT_NE(load.sheet(), nullptr);
        EXPECT_NE(batch.sheet(), load.sheet());
        EXPECT_EQ(proggWin::current(), load.sheet()) << "the one shown last";
        (row.batchStops ? batch : load).sheet()->PushButton1->click();
        EXPECT_EQ(batch.stoping(), row.batchStops);
        EXPECT_EQ(load.stoping(), row.loadStops);
        load.setText(QStringLiteral("3 of 7"));
        EXPECT_NE(batch.sheet()->StaticText2->text(), QStringLiteral("3 of 7"));
        load.close();
        ASSERT_NE(batch.sheet(), nullptr) << "the load's end leaves the batch's sheet";
        EXPECT_TRUE(batch.sheet()->isVisible());
        EXPECT_EQ(proggWin::current(), batch.sheet());
    }
}

// Runs' sheets stand on their own, all first placed at the same spot: each later one steps
// aside so that every Stop stays in reach, and the first stays where it opened.
TEST_F(ProggWinTest, ARunsSheetOpensClearOfTheSheetsAlreadyUp)
{
    ProgressJob first;
    first.showPlain();
    const QPoint firstAt = first.sheet()->pos();
    ProgressJob second;
    second.showPlain();
    ProgressJob third;
    third.showPlain();
    const QRect firstStop(first.sheet()->PushButton1->mapToGlobal(QPoint(0, 0)), first.sheet()->PushButton1->size());
    const QRect secondStop(second.sheet()->PushButton1->mapToGlobal(QPoint(0, 0)), second.sheet()->PushButton1->size());
    EXPECT_FALSE(second.sheet()->frameGeometry().intersects(firstStop));
    EXPECT_FALSE(third.sheet()->frameGeometry().intersects(firstStop));
    EXPECT_FALSE(third.sheet()->frameGeometry().intersects(secondStop));
    EXPECT_EQ(first.sheet()->pos(), firstAt);
    for (const ProgressJob* job : {&first, &second, &third})
        EXPECT_TRUE(job->sheet()->screen()->availableGeometry().contains(job->sheet()->frameGeometry()));
}

// A run's sheet, kept above the window it belongs to, opens where that window's own sheets may
// open too: a sheet that blocks the window steps aside, and the run's Stop still answers.
TEST_F(ProggWinTest, ARunsSheetStaysInReachOfItsWindowsOwnSheet)
{
    QWidget window;
    window.resize(600, 400);
    window.move(window.screen()->availableGeometry().center() - QPoint(300, 200));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ProgressJob run;
    run.showPlain(&window);
    ProgressJob load;
    load.show(&window);
    ASSERT_NE(run.sheet(), nullptr);
    ASSERT_NE(load.sheet(), nullptr);
    EXPECT_EQ(run.sheet()->windowModality(), Qt::NonModal);
    QPushButton* stop = run.sheet()->PushButton1;
    const QRect runStop(stop->mapToGlobal(QPoint(0, 0)), stop->size());
    EXPECT_FALSE(load.sheet()->frameGeometry().intersects(runStop));
    // Input as the window system hands it over: a window blocked by a modal one never gets it.
    QTest::mouseClick(run.sheet()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      stop->mapTo(run.sheet(), stop->rect().center()));
    EXPECT_TRUE(run.stoping());
    EXPECT_FALSE(load.stoping());
}

TEST(SheetClearOf, StepsBelowElseAboveElseBesideTheSheetsItWouldCover)
{
    const QRect screen(0, 0, 800, 600);
    const QRect centred(265, 254, 270, 92);
    const struct {
        const char* what;
        QRect wanted;
        QList<QRect> others;
        QPoint place;
    } cases[] = {
        {"nothing covered", centred, {QRect(0, 0, 270, 92)}, centred.topLeft()},
        {"on another", centred, {centred}, QPoint(265, 354)},
        {"on two in a column", centred, {centred, QRect(265, 354, 270, 92)}, QPoint(265, 454)},
        {"no room below", QRect(265, 500, 270, 92), {QRect(265, 500, 270, 92)}, QPoint(265, 400)},
        {"no room below or above", QRect(0, 0, 270, 600), {QRect(0, 0, 270, 600)}, QPoint(278, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sheetClearOf(c.wanted, c.others, screen), c.place);
    }
}

TEST_F(ProggWinTest, AJobThatEndsTakesItsSheetWithIt)
{
    {
        ProgressJob job;
        job.show();
        job.sheet()->PushButton1->click();
    }
    EXPECT_TRUE(sheetGone());
}

TEST_F(ProggWinTest, ACooperativeJobPollingLateSeesItsStop)
{
    test::ScriptedModalUi ui;
    bool itemDone = false;
    int stoppedAfter = -1;
    CoThread thread;
    thread.setBody([&] {
        ProgressJob progress;
        progress.show();
        progress.setMaximum(5);
        for (int i = 1; i <= 5; ++i) {
            while (i == 1 && !itemDone) // a slow first item
                turn();
            progress.setValue(i);
            progress.setText(QStringLiteral("%1 of 5").arg(i));
            turn();
            if (progress.stoping()) {
                modalUi().beep();
                progress.close();
                stoppedAfter = i;
                return;
            }
        }
        progress.close();
    });
    ASSERT_TRUE(thread.Run());
    ASSERT_TRUE(QTest::qWaitFor([] { return proggWin::current() != nullptr; }, 10000));
    QTest::mouseClick(proggWin::current()->PushButton1, Qt::LeftButton);
    proggWin* sheet = proggWin::current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->finishing(); }, 10000)) << "up while the item still runs";
    EXPECT_EQ(proggWin::current(), sheet);
    itemDone = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thread.isRunning(); }, 10000));
    EXPECT_EQ(stoppedAfter, 1);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(proggWin::current(), nullptr);
}

namespace {

// Counts the paints of the bar and of the count text (the most that either got) and
// remembers what the sheet showed at the last one.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(proggWin* sheet) : sheet_(sheet)
    {
        sheet->ProgressBar1->installEventFilter(this);
        sheet->StaticText2->installEventFilter(this);
    }
    int paints = 0;
    int lastValue = -1;
    QString lastText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            paints = std::max(paints, ++paintsOf_[watched]);
            lastValue = sheet_->ProgressBar1->value();
            lastText = sheet_->StaticText2->text();
        }
        return false;
    }

private:
    proggWin* sheet_;
    std::map<QObject*, int> paintsOf_;
};

struct ClockInstalled {
    ManualClock clock;
    ClockInstalled() { setClock(&clock); }
    ~ClockInstalled() { setClock(nullptr); }
};

} // namespace

// A job of many quick items repaints the sheet at a bounded pace, not once per item, and the
// sheet ends showing the exact count.
TEST_F(ProggWinTest, ManyQuickStepsArePaintedAtAPaceAndEndOnTheExactCount)
{
    ClockInstalled time;
    ProgressJob job;
    job.show();
    proggWin* sheet = proggWin::current();
    ASSERT_NE(sheet, nullptr);
    PaintCounter counter(sheet);
    const int steps = 100000;
    const int stepsPerTick = 100; // 1000 ticks of 1/60 s for the whole job
    job.setMaximum(steps);
    for (int i = 1; i <= steps; ++i) {
        job.setText(QStringLiteral("%1 of %2").arg(i).arg(steps));
        job.setValue(i);
        if (i % stepsPerTick == 0)
            time.clock.advance(1);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const int ticks = steps / stepsPerTick;
    EXPECT_LE(counter.paints, ticks * proggWin::kPaintsPerSecond / 60 + 2);
    EXPECT_GE(counter.paints, 2);
    EXPECT_EQ(counter.lastValue, steps);
    EXPECT_EQ(counter.lastText, QStringLiteral("100000 of 100000"));
}

// A count held back by the pace is still shown when the job stops counting short of the
// maximum (a long item, a load that ends below its estimate).
TEST_F(ProggWinTest, ACountHeldBackIsShownWhenTheJobPauses)
{
    ClockInstalled time;
    ProgressJob job;
    job.show();
    proggWin* sheet = proggWin::current();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    PaintCounter counter(sheet);
    job.setMaximum(10);
    job.setValue(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.lastValue == 3; }, 10000));
    job.setValue(4); // within the same tick: held back
    QCoreApplication::processEvents();
    EXPECT_NE(counter.lastValue, 4);
    time.clock.advance(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.lastValue == 4; }, 10000));
}

// A message asked while a sheet is the active window stands on that sheet. The sheet's job
// ending while the message waits must neither delete the message inside its own loop nor
// leave the sheet behind once it is answered. The real dialog is used, answered by a timer.
TEST_F(ProggWinTest, AJobEndingUnderAMessageOnItsSheetLeavesTheMessageToBeAnswered)
{
    auto job = std::make_unique<ProgressJob>();
    job->show(nullptr);
    const QPointer<proggWin> sheet = proggWin::current();
    ASSERT_TRUE(sheet);
    bool waitedAfterTheJobEnded = false;
    QTimer::singleShot(0, [&] {
        job.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        waitedAfterTheJobEnded = box != nullptr && box->isVisible();
        if (box)
            box->defaultButton()->click();
    });
    MessageRequest request;
    request.message = QStringLiteral("The image is too large.");
    EXPECT_EQ(modalUi().message(sheet, request), MessageButton::Action);
    EXPECT_TRUE(waitedAfterTheJobEnded);
    EXPECT_EQ(proggWin::current(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 10000));
}
