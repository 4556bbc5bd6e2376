#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/NilObjectError.h"

#include <QCoreApplication>
#include <QEventLoop>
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
        previous_ = setUnhandledFailureHandler([this](FailureKind kind) { kinds.push_back(kind); });
    }
    ~FailureLog() { setUnhandledFailureHandler(std::move(previous_)); }
    std::vector<FailureKind> kinds;

private:
    UnhandledFailureHandler previous_;
};

void spin(int ms = 50)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<FailureKind> reported;
    bool logged;
};

const std::vector<Case>& cases()
{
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
        QTimer::singleShot(0, &context, c.raise);
        QTimer::singleShot(5, &context, [&] { afterwards = true; });
        spin();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failures.kinds, c.reported) << c.name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.logged ? 1 : 0) << c.name << ": " << err;
        EXPECT_TRUE(afterwards) << c.name;
    }
}

TEST(FailureGuard, CoroutineBodyFailuresAreReportedOnceAndTheLoopGoesOn)
{
    for (const Case& c : cases()) {
        FailureLog failures;
        CoThread thread;
        bool afterwards = false;
        thread.setBody([&] {
            turn();
            c.raise();
        });
        testing::internal::CaptureStderr();
        thread.Run();
        QTimer::singleShot(5, &thread, [&] { afterwards = true; });
        spin();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(thread.isRunning()) << c.name;
        EXPECT_EQ(failures.kinds, c.reported) << c.name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.logged ? 1 : 0) << c.name << ": " << err;
        EXPECT_TRUE(afterwards) << c.name;
    }
}
