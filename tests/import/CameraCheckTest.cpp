#include "import/CameraCheck.h"
#include "platform/cameras/CameraDetector.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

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
    WAIT_EQ(answers, 1, 5000);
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
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}

namespace {

// Counts detections; answers the ports it is given.
class PortsDetector : public CameraDetector {
public:
    PortsDetector() { setCameraDetector(this); }
    ~PortsDetector() override
    {
        QThreadPool::globalInstance()->waitForDone();
        setCameraDetector(nullptr);
    }
    bool cameraConnected() override { return !cameraPorts().isEmpty(); }
    QList<QByteArray> cameraPorts() override
    {
        ++detections;
        const std::lock_guard<std::mutex> lock(mutex);
        return ports;
    }
    void setPorts(QList<QByteArray> now)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ports = std::move(now);
    }
    std::atomic<int> detections{0};

private:
    std::mutex mutex;
    QList<QByteArray> ports;
};

class FakeHotplug : public UsbHotplug {
public:
    void plug(const QByteArray& port) { emit deviceAdded(port); }
};

// Lets every detection under way answer.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

TEST(CameraWatcher, OnlyAnAddedDeviceMakesADetectionAndNothingPolls)
{
    PortsDetector detector;
    detector.setPorts({"usb:001,007"});
    FakeHotplug hotplug;
    CameraWatcher watcher(&hotplug);
    QSignalSpy appeared(&watcher, &CameraWatcher::cameraAppeared);
    EXPECT_TRUE(watcher.findChildren<QTimer*>().isEmpty());
    for (int i = 0; i < 20; ++i)
        settle();
    EXPECT_EQ(detector.detections.load(), 0);

    hotplug.plug("usb:001,007");
    WAIT_EQ(appeared.count(), 1, 5000);
    settle();
    EXPECT_EQ(detector.detections.load(), 1);
}

TEST(CameraWatcher, ReportsTheCamerasThatArriveNotEveryDevice)
{
    struct Step {
        QList<QByteArray> ports; // the cameras detected after the device came
        QByteArray added;        // the added device's port
        int appearedSoFar;
    };
    const Step steps[] = {
        {{"usb:001,002"}, "usb:001,009", 0},                               // a mouse; a camera was there before
        {{"usb:001,002", "usb:001,010"}, "usb:001,010", 1},                // a camera plugged in
        {{"usb:001,002", "usb:001,010"}, "usb:001,011", 1},                // another mouse
        {{"usb:001,002", "usb:001,010", "usb:002,003"}, QByteArray(), 2}, // a device of unknown port, a new camera
        {{}, "usb:001,012", 2},                                            // everything unplugged, a keyboard
        {{"usb:001,013"}, "usb:001,013", 3},                               // the camera again, at a new address
    };
    PortsDetector detector;
    FakeHotplug hotplug;
    CameraWatcher watcher(&hotplug);
    QSignalSpy appeared(&watcher, &CameraWatcher::cameraAppeared);
    int detections = 0;
    for (const Step& step : steps) {
        detector.setPorts(step.ports);
        hotplug.plug(step.added);
        ++detections;
        WAIT_EQ(detector.detections.load(), detections, 5000);
        settle();
        EXPECT_EQ(appeared.count(), step.appearedSoFar) << step.added.constData();
    }
}

namespace {

class FakeMounts : public MountMonitor {
public:
    void mount(const QString& point) { emit mounted(point); }
};

} // namespace

// A memory card from a camera, mounted while the program runs, is a camera added: the import
// window opens for it as for a camera on USB. Other mounts are not.
TEST(CameraWatcher, AMountHoldingACamerasPictureFolderIsACameraAdded)
{
    QTemporaryDir dir;
    const QString card = dir.filePath(QStringLiteral("CANON 1"));
    const QString stick = dir.filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/DCIM/100CANON")));
    ASSERT_TRUE(QDir().mkpath(stick + QStringLiteral("/docs")));
    PortsDetector detector;
    FakeHotplug hotplug;
    FakeMounts mounts;
    CameraWatcher watcher(&hotplug, nullptr, &mounts);
    QSignalSpy appeared(&watcher, &CameraWatcher::cameraAppeared);
    mounts.mount(stick);
    settle();
    EXPECT_EQ(appeared.count(), 0);
    mounts.mount(card);
    WAIT_EQ(appeared.count(), 1, 5000);
    // Looking at the card is no camera detection.
    EXPECT_EQ(detector.detections.load(), 0);
}

TEST(MountMonitor, TheMountTableGivesEachMountPointUnescaped)
{
    const QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "96 22 8:17 / /media/ann/CANON\\040EOS rw,nosuid shared:50 - vfat /dev/sdb1 rw\n"
                             "97 22 0:45 / /mnt/back\\134slash rw - tmpfs none rw\n";
    EXPECT_EQ(mountPointsOf(table),
              (QStringList{QStringLiteral("/"), QStringLiteral("/media/ann/CANON EOS"), QStringLiteral("/mnt/back\\slash")}));
    EXPECT_TRUE(mountPointsOf(QByteArray()).isEmpty());
}

// The real monitor, where this process may mount: the kernel's change flag reaches it without
// any polling.
TEST(MountMonitor, TheKernelsMountTableReportsANewMount)
{
    QTemporaryDir dir;
    const QString point = dir.filePath(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(point));
    QObject owner;
    MountMonitor* monitor = MountMonitor::createProc(&owner);
    QSignalSpy mounted(monitor, &MountMonitor::mounted);
    EXPECT_TRUE(owner.findChildren<QTimer*>(QString(), Qt::FindChildrenRecursively).isEmpty());
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), point}) != 0)
        GTEST_SKIP() << "this process may not mount";
    struct Unmount {
        QString point;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {point}); }
    } unmount{point};
    WAIT_UNTIL(mounted.contains(QVariantList{point}), 5000);
}
