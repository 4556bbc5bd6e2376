/*
 * Checks that fartThread's counters start at zero with stoppas off, and that Run does not reset
 * them: the body runs twice, the second run sees the 3 left by the first, and current ends at 6.
 * Each run waits for finished, or at most five seconds.
 */
#include "common/fartThread.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvara;

TEST(fartThread, CountersStartClearAndSurviveFromOneRunToTheNext)
{
    fartThread thread;
    EXPECT_EQ(thread.antalF, 0);
    EXPECT_EQ(thread.current, 0);
    EXPECT_EQ(thread.pixx, 0);
    EXPECT_FALSE(thread.stoppas);

    int seenCurrent = -1;
    thread.setBody([&] {
        seenCurrent = thread.current;
        thread.current += 3;
        thread.stoppas = true;
    });
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(thread.Run());
        QEventLoop loop;
        QObject::connect(&thread, &CoThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(seenCurrent, 3);
    EXPECT_EQ(thread.current, 6);
    EXPECT_TRUE(thread.stoppas);
}
