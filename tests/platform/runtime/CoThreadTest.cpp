/*
 * Tests CoThread, which runs a body alongside the event loop: Run only schedules the body, and
 * each turn() inside it lets pending events and other CoThreads run before the next pass. The
 * cases check how passes are ordered against events and against each other, refused and allowed
 * restarts, the clearing of stop requests, turn() inside a modal loop, unwinding when the owner is
 * destroyed, deep yielding recursion, and Wakeup signalled from another std::thread.
 * waitUntilEnded drives the event loop until no thread given is running.
 */
#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"
#include "tests/support/ScriptedModalUi.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kelvara;

namespace {

// Runs the event loop until every given thread has ended (or a generous time has passed).
bool waitUntilEnded(std::initializer_list<CoThread*> threads, int timeoutMs = 10000)
{
    // The loop polls every millisecond and quits as soon as no thread runs; a single shot quits it
    // at the timeout.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (std::none_of(threads.begin(), threads.end(), [](CoThread* t) { return t->isRunning(); }))
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // Checked again after the loop, so an exit by timeout returns false.
    return std::none_of(threads.begin(), threads.end(), [](CoThread* t) { return t->isRunning(); });
}

// Press and release are posted, not sent, so they arrive only when the event loop runs, that is,
// between passes.
void postClick(QWidget* widget)
{
    const QPointF at(2, 2);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, widget->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Marks that a body's stack was unwound, since its destructor runs only when the frame holding it
// goes away.
struct SetOnDestruction {
    bool* flag;
    ~SetOnDestruction() { *flag = true; }
};

} // namespace

TEST(CoThread, RunOnlySchedulesTheBody)
{
    CoThread thread;
    bool ran = false;
    thread.setBody([&] { ran = true; });
    ASSERT_TRUE(thread.Run());
    EXPECT_TRUE(thread.isRunning());
    // Run returns with the thread marked running while the body has not started yet.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntilEnded({&thread}));
    EXPECT_TRUE(ran);
}

TEST(CoThread, EventsAreHandledBetweenTwoPasses)
{
    QPushButton button(QStringLiteral("button"));
    button.resize(40, 20);
    button.show();
    QStringList log;
    QObject::connect(&button, &QPushButton::clicked, [&] { log << QStringLiteral("click"); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { log << QStringLiteral("timer"); });

    CoThread thread;
    thread.setBody([&] {
        for (int pass = 0; pass < 3; ++pass) {
            log << QStringLiteral("pass %1").arg(pass);
            if (pass == 0) {
                // Three kinds of work are queued in pass 0: a queued call, a zero timer and a
                // posted click.
                QMetaObject::invokeMethod(&button, [&] { log << QStringLiteral("queued"); }, Qt::QueuedConnection);
                timer.start(0);
                postClick(&button);
            }
            turn();
        }
    });
    thread.Run();
    ASSERT_TRUE(waitUntilEnded({&thread}));

    const int pass1 = log.indexOf(QStringLiteral("pass 1"));
    ASSERT_GE(pass1, 0) << log.join(',').toStdString();
    for (const char* event : {"queued", "timer", "click"}) {
        const int at = log.indexOf(QString::fromLatin1(event));
        // Each must appear after "pass 0" and before "pass 1", so a single turn() lets all three
        // be handled.
        EXPECT_TRUE(at > 0 && at < pass1) << event << " in " << log.join(',').toStdString();
    }
}

TEST(CoThread, TwoThreadsInterleave)
{
    QStringList log;
    auto loopOf = [&](const QString& name) {
        return [&log, name] {
            for (int pass = 0; pass < 3; ++pass) {
                log << name + QString::number(pass);
                turn();
            }
        };
    };
    CoThread a, b;
    a.setBody(loopOf(QStringLiteral("a")));
    b.setBody(loopOf(QStringLiteral("b")));
    a.Run();
    b.Run();
    ASSERT_TRUE(waitUntilEnded({&a, &b}));
    // Strict alternation shows that each turn() hands control to the other thread before this
    // one's next pass.
    EXPECT_EQ(log.join(','), QStringLiteral("a0,b0,a1,b1,a2,b2"));
}

TEST(CoThread, RunWhileRunningIsRefusedUnlessRestartIsAllowed)
{
    CoThread thread;
    int started = 0;
    bool firstUnwound = false;
    thread.setBody([&] {
        // The first start loops forever in turn(); the second returns at once.
        if (++started == 1) {
            SetOnDestruction guard{&firstUnwound};
            for (;;)
                turn();
        }
    });
    ASSERT_TRUE(thread.Run());
    // This runs the first pass, so the body is suspended and still running when Run is called
    // again.
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(thread.Run());

    thread.setRestartAllowed(true);
    ASSERT_TRUE(thread.Run());
    // firstUnwound is already true when Run returns, so a restart unwinds the suspended body
    // before it starts the new one.
    EXPECT_TRUE(firstUnwound);
    ASSERT_TRUE(waitUntilEnded({&thread}));
    EXPECT_EQ(started, 2);
}

TEST(CoThread, StopRequestIsClearedByTheNextRun)
{
    CoThread thread;
    bool sawStop = true;
    thread.setBody([&] { sawStop = thread.stopRequested(); });
    thread.requestStop();
    // The stop was requested before Run, and the body still sees it cleared.
    thread.Run();
    ASSERT_TRUE(waitUntilEnded({&thread}));
    EXPECT_FALSE(sawStop);
}

TEST(CoThread, TurnInsideADialogOfTheBodyDoesNotSuspendTheBody)
{
    test::ScriptedModalUi ui;
    CoThread thread;
    QStringList log;
    // Neither null nor &thread, so the check below fails if the queued call never ran.
    CoThread* seenByQueuedCall = reinterpret_cast<CoThread*>(1);
    bool bodyUnwound = false;
    // ScriptedModalUi calls this while the message is shown; the turn() inside it must not suspend
    // the body, as the log order shows.
    ui.whileMessageShown = [&](const MessageRequest&) {
        QMetaObject::invokeMethod(&thread, [&] { seenByQueuedCall = CoThread::current(); }, Qt::QueuedConnection);
        turn();
        log << QStringLiteral("handler done");
    };
    thread.setBody([&] {
        SetOnDestruction guard{&bodyUnwound};
        modalUi().message(nullptr, MessageRequest{MessageIcon::Note, QStringLiteral("question"), {}, {}, {}, {}});
        log << QStringLiteral("dialog closed");
        turn();
        log << QStringLiteral("body done");
    });
    thread.Run();
    ASSERT_TRUE(waitUntilEnded({&thread}));
    // The queued call ran inside the dialog's loop, on the body's stack, not after a suspension.
    EXPECT_EQ(seenByQueuedCall, &thread);
    EXPECT_EQ(log.join(','), QStringLiteral("handler done,dialog closed,body done"));
    EXPECT_TRUE(bodyUnwound);
}

TEST(CoThread, TurnInsideARealDialogExecFallsBackToProcessingEvents)
{
    CoThread thread;
    CoThread* seenByQueuedCall = reinterpret_cast<CoThread*>(1);
    int result = -1;
    thread.setBody([&] {
        QDialog dialog;
        // The timer fires inside the dialog's own exec loop, where turn() processes the queued
        // call instead of suspending.
        QTimer::singleShot(0, &dialog, [&] {
            QMetaObject::invokeMethod(&dialog, [&] { seenByQueuedCall = CoThread::current(); }, Qt::QueuedConnection);
            turn();
            dialog.accept();
        });
        result = dialog.exec();
    });
    thread.Run();
    ASSERT_TRUE(waitUntilEnded({&thread}));
    EXPECT_EQ(seenByQueuedCall, &thread);
    EXPECT_EQ(result, QDialog::Accepted);
}

namespace {

class OwnerWindow : public QWidget {
public:
    OwnerWindow(bool* unwound, int* touches) : unwound_(unwound), touches_(touches)
    {
        // With WA_DeleteOnClose, closing the window deletes it together with its child CoThread.
        setAttribute(Qt::WA_DeleteOnClose);
        thread_ = new CoThread(this);
        thread_->setBody([this] {
            SetOnDestruction guard{unwound_};
            for (;;) {
                // Each pass touches the window, so a pass after deletion would use a destroyed
                // widget; the test counts such passes through touches_.
                setWindowTitle(QStringLiteral("pass"));
                ++*touches_;
                turn();
            }
        });
        thread_->Run();
    }

private:
    CoThread* thread_;
    bool* unwound_;
    int* touches_;
};

} // namespace

TEST(CoThread, ClosingTheOwnerWindowUnwindsItsSuspendedThread)
{
    bool unwound = false;
    int touches = 0;
    QPointer<OwnerWindow> window = new OwnerWindow(&unwound, &touches);
    window->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_GT(touches, 0);
    window->close();
    // close() posts a deferred delete, which is delivered here, at most five times, until the
    // window is gone.
    for (int i = 0; i < 5 && window; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(unwound);
    const int touchesAtClose = touches;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // No pass runs after the window is destroyed.
    EXPECT_EQ(touches, touchesAtClose);
}

TEST(CoThread, ClosingTheOwnerWhileTheBodysDialogIsUpUnwindsWhenTheDialogReturns)
{
    test::ScriptedModalUi ui;
    bool unwound = false;
    bool touchedAfterDialog = false;
    auto* owner = new QWidget;
    QPointer<QWidget> watch = owner;
    auto* thread = new CoThread(owner);
    // Deleting the owner while the message is shown also deletes the CoThread, a child of the
    // owner.
    ui.whileMessageShown = [&](const MessageRequest&) { delete owner; };
    thread->setBody([&] {
        SetOnDestruction guard{&unwound};
        modalUi().message(owner, MessageRequest{});
        touchedAfterDialog = true;
    });
    thread->Run();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(unwound);
    // The body is unwound when the message returns instead of going on, so the line after the
    // message never runs.
    EXPECT_FALSE(touchedAfterDialog);
}

namespace {

int descend(int level, int depth)
{
    // volatile keeps the 300-byte frame on the stack at every level, so 2001 levels each hold a
    // real frame across its turn().
    volatile char frame[300];
    frame[0] = 1;
    turn();
    if (level == depth)
        return 0;
    // Each level below depth adds its frame[0] of 1, so a depth of 2000 returns 2000.
    return descend(level + 1, depth) + frame[0];
}

} // namespace

TEST(CoThread, DeepRecursionThatYieldsAtEveryLevelCompletes)
{
    CoThread thread;
    int result = 0;
    thread.setBody([&] { result = descend(0, 2000); });
    thread.Run();
    // Each of the 2001 turns needs a pass of the event loop, hence the longer limit.
    ASSERT_TRUE(waitUntilEnded({&thread}, 60000));
    EXPECT_EQ(result, 2000);
}

// A body (and the main stack) waiting for a worker's result resumes when the worker wakes it,
// not when its long wait runs out; a wake that came before the wait is not lost.
TEST(CoThread, AWakeupFromAnotherThreadResumesTheWaitingBody)
{
    // Ten minutes, far beyond waitUntilEnded's ten seconds, so a wait that ends only by timing out
    // fails the test.
    constexpr int kLongWaitMs = 600000;
    CoThread thread;
    std::atomic<int> result{0};
    int seen = 0;
    thread.setBody([&] {
        Wakeup results;
        // The waker is captured by value and called from the worker's own std::thread.
        std::thread worker([&result, wake = results.waker()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            result = 42;
            wake();
        });
        // The result is checked in a loop, so a return from wait before the worker has set it only
        // waits again.
        while (result == 0)
            results.wait(kLongWaitMs);
        seen = result;
        worker.join();
        // Woken before it waits: returns at once.
        results.waker()();
        results.wait(kLongWaitMs);
    });
    ASSERT_TRUE(thread.Run());
    ASSERT_TRUE(waitUntilEnded({&thread}));
    EXPECT_EQ(seen, 42);

    // The same wait runs on the main stack, outside any CoThread.
    Wakeup onMainStack;
    std::atomic<bool> done{false};
    std::thread worker([&done, wake = onMainStack.waker()] {
        done = true;
        wake();
    });
    while (!done)
        onMainStack.wait(kLongWaitMs);
    worker.join();
}
