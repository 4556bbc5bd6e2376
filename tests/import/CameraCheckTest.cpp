#include "import/CameraCheck.h"
#include "platform/cameras/CameraDetector.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace kelvara;

namespace {

class FakeDetector : public CameraDetector {
public:
    FakeDetector() { setCameraDetector(this); }
    ~FakeDetector() override
    {
        // Questions still being asked on pool threads must not reach a destroyed fake.
        QThreadPool::globalInstance()->waitForDone();
        setCameraDetector(nullptr);
    }
    bool cameraConnected() override { return connected.load(); }
    std::atomic<bool> connected{false};
};

} // namespace

TEST(CameraCheck, AnswersTheDetectorOnTheCallersThread)
{
    FakeDetector detector;
    detector.connected = true;
    EXPECT_TRUE(globals::CheckForCamera());
    QObject context;
    int answers = 0;
    bool answer = false;
    globals::CheckForCameraLater(&context, [&](bool connected) {
        EXPECT_EQ(QThread::currentThread(), context.thread());
        answer = connected;
        ++answers;
    });
    QTRY_COMPARE(answers, 1);
    EXPECT_TRUE(answer);
}

TEST(CameraCheck, NoAnswerAfterTheAskerIsGone)
{
    FakeDetector detector;
    int answers = 0;
    {
        QObject context;
        globals::CheckForCameraLater(&context, [&](bool) { ++answers; });
    }
    QTest::qWait(100);
    EXPECT_EQ(answers, 0);
}

TEST(CameraWatcher, ReportsACameraAttachedWhileWatchingOnly)
{
    FakeDetector detector;
    detector.connected = true; // already attached when watching begins: not news
    CameraWatcher watcher(10);
    QSignalSpy appeared(&watcher, &CameraWatcher::cameraAppeared);
    QTest::qWait(100);
    EXPECT_EQ(appeared.count(), 0);
    detector.connected = false;
    QTest::qWait(100);
    detector.connected = true;
    QTRY_COMPARE(appeared.count(), 1);
    QTest::qWait(100);
    EXPECT_EQ(appeared.count(), 1);
}
