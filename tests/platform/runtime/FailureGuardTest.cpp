/*
 * Checks that a failure thrown from a timer slot, a coroutine body or a worker thread reaches the
 * unhandled-failure handler once, with its kind, when it is out of memory or a nil object. Any
 * other exception is instead written once to stderr, and in every case the event loop keeps
 * running. FailureLog swaps in a recording handler for its lifetime. spin runs the loop long
 * enough for queued timers to fire, and the shared cases table drives the first two tests.
 */
#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/NilObjectError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace kelvara;

namespace {

// Counts what reaches the unhandled-failure step while it lives.
class FailureLog {
public:
    FailureLog()
    {
        // setUnhandledFailureHandler hands back the handler it replaces; keeping it lets the
        // destructor put it back.
        previous_ = setUnhandledFailureHandler([this](FailureKind kind) { kinds.push_back(kind); });
    }
    // Restoring here means each loop iteration's log leaves the handler as it found it, so one
    // case's handler never records the next case's failures.
    ~FailureLog() { setUnhandledFailureHandler(std::move(previous_)); }
    std::vector<FailureKind> kinds;

private:
    UnhandledFailureHandler previous_;
};

// Runs a nested loop until its own timer quits it, so 0 ms and 5 ms timers queued before the call
// fire inside it.
void spin(int ms = 50)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Our own log lines; a sanitizer's notes on the same stream do not count.
int loggedLines(const std::string& err)
{
    int lines = 0;
    // Searching again from at + 1 steps past each match, so "kelvara: a kelvara: b" counts 2
    // lines.
    for (std::size_t at = err.find("kelvara: "); at != std::string::npos; at = err.find("kelvara: ", at + 1))
        ++lines;
    return lines;
}

struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<FailureKind> reported;
    bool logged;
};

const std::vector<Case>& cases()
{
    // Only bad_alloc and NilObjectError are expected at the handler; a runtime_error or a thrown
    // int is expected to be logged once and not reported.
    static const std::vector<Case> all = {
        {"out of memory", [] { throw std::bad_alloc(); }, {FailureKind::OutOfMemory}, false},
        {"nil object", [] { throw NilObjectError(); }, {FailureKind::NilObject}, false},
        {"other exception", [] { throw std::runtime_error("boom"); }, {}, true},
        {"not an exception class", [] { throw 42; }, {}, true},
    };
    return all;
}

} // namespace

TEST(FailureGuard, SlotFailuresAreReportedOnceAndTheLoopGoesOn)
{
    for (const Case& c : cases()) {
        FailureLog failures;
        QObject context;
        bool afterwards = false;
        testing::internal::CaptureStderr();
        // The 5 ms timer queued after the throwing one shows whether the loop still dispatches
        // events once a slot has thrown.
        QTimer::singleShot(0, &context, c.raise);
        QTimer::singleShot(5, &context, [&] { afterwards = true; });
        spin();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failures.kinds, c.reported) << c.name;
        EXPECT_EQ(loggedLines(err), c.logged ? 1 : 0) << c.name << ": " << err;
        EXPECT_TRUE(afterwards) << c.name;
    }
}

TEST(FailureGuard, CoroutineBodyFailuresAreReportedOnceAndTheLoopGoesOn)
{
    for (const Case& c : cases()) {
        FailureLog failures;
        CoThread thread;
        bool afterwards = false;
        // c.raise runs only after turn() returns inside the body.
        thread.setBody([&] {
            turn();
            c.raise();
        });
        testing::internal::CaptureStderr();
        // Capture starts before Run, so anything the body logs while running is counted.
        thread.Run();
        QTimer::singleShot(5, &thread, [&] { afterwards = true; });
        spin();
        const std::string err = testing::internal::GetCapturedStderr();
        // The throw must end the body rather than leave the thread running.
        EXPECT_FALSE(thread.isRunning()) << c.name;
        EXPECT_EQ(failures.kinds, c.reported) << c.name;
        EXPECT_EQ(loggedLines(err), c.logged ? 1 : 0) << c.name << ": " << err;
        EXPECT_TRUE(afterwards) << c.name;
    }
}

// The failure step shows a dialog, which only the GUI thread may do.
TEST(FailureGuard, WorkerThreadFailuresAreReportedOnTheGuiThread)
{
    struct Row {
        std::function<void()> raise;
        FailureKind reported;
    };
    const Row rows[] = {
        {[] { throw std::bad_alloc(); }, FailureKind::OutOfMemory},
        {[] { throw NilObjectError(); }, FailureKind::NilObject},
    };
    for (const Row& row : rows) {
        std::vector<std::pair<FailureKind, QThread*>> seen;
        // The handler records which thread ran it, so the test can see where the report was
        // delivered.
        const UnhandledFailureHandler previous = setUnhandledFailureHandler(
            [&seen](FailureKind kind) { seen.emplace_back(kind, QThread::currentThread()); });
        std::unique_ptr<QThread> worker(QThread::create([&row] { guarded("worker", row.raise); }));
        worker->start();
        // A bound of 10 seconds keeps a hung worker from stalling the whole run.
        ASSERT_TRUE(worker->wait(10000));
        // The worker has ended, so a report still pending for the GUI thread can only be delivered
        // by this loop.
        spin();
        // Restored before the ASSERT below, which returns early on failure and would otherwise
        // leave a handler that refers to the dead local seen.
        setUnhandledFailureHandler(previous);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, row.reported);
        EXPECT_EQ(seen[0].second, QCoreApplication::instance()->thread());
    }
}
