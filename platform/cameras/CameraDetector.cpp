/*
 * Detects cameras and watches for new ones. GPhotoDetector answers through detectCameras, an
 * installed g_detector can stand in for it, and askOffThread runs a slow question on a DecodePool
 * batch and hands the result back through a queued call on the application object's thread.
 * UdevUsbHotplug turns udev "add" events for USB devices into libgphoto2 port names.
 * ProcMountMonitor compares the mount points of each reread of /proc/self/mountinfo with the
 * previous set. CameraWatcher joins the two: an added device starts a port detection that is
 * compared with the previous one, and a new mount counts when it has a DCIM folder at its top.
 */
#include "platform/cameras/CameraDetector.h"

#include "platform/cameras/GPhotoDetect.h"
#include "platform/runtime/DecodePool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <libudev.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace kelvara {

namespace {

class GPhotoDetector : public CameraDetector {
public:
    // Each call runs a fresh detection, so both methods pay its full cost.
    bool cameraConnected() override { return !detectCameras().isEmpty(); }
    QList<QByteArray> cameraPorts() override
    {
        QList<QByteArray> ports;
        for (const DetectedCamera& camera : detectCameras())
            ports.append(camera.port);
        return ports;
    }
};

// Atomic because it is installed on one thread and read by questions running on pool threads.
std::atomic<CameraDetector*> g_detector{nullptr};

template <typename Result>
void askOffThread(QObject* context, std::function<Result()> ask, std::function<void(Result)> answer)
{
    // The QPointer becomes null when context is destroyed, and it is tested only in the queued
    // call, never on the pool thread.
    QPointer<QObject> guard(context);
    // Not on Qt's global pool: its painter runs there, and quitting waits for it even when
    // a camera never answers.
    static const std::shared_ptr<DecodePool::Batch> asks = DecodePool::shared().newBatch();
    DecodePool::shared().start(asks, [guard, ask = std::move(ask), answer = std::move(answer)] {
        Result result = ask();
        // The asker is looked at on the GUI thread only: it may be going away meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, answer, result] {
                if (guard)
                    answer(result);
            },
            Qt::QueuedConnection);
    });
}

class UdevUsbHotplug : public UsbHotplug {
public:
    explicit UdevUsbHotplug(QObject* parent) : UsbHotplug(parent)
    {
        // A failing step leaves notifier_ null, so no event is ever read; the destructor accepts
        // every member being null.
        udev_ = udev_new();
        if (udev_)
            monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0
            || udev_monitor_enable_receiving(monitor_) < 0)
            return;
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &UdevUsbHotplug::readEvents);
    }

    ~UdevUsbHotplug() override
    {
        // The notifier goes first, so it no longer watches the socket when the monitor is
        // released.
        delete notifier_;
        if (monitor_)
            udev_monitor_unref(monitor_);
        if (udev_)
            udev_unref(udev_);
    }

private:
    void readEvents()
    {
        // The socket is non-blocking: read what is there, and only that.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            // The action and port are read out before the device is released, because its strings
            // belong to it.
            const QByteArray action(udev_device_get_action(device));
            const QByteArray port = portOf(device);
            udev_device_unref(device);
            // Only additions are reported; removals are ignored, and an add whose port is unknown
            // is still emitted with an empty port.
            if (action == "add")
                emit deviceAdded(port);
        }
    }

    // libgphoto2 names a USB port by bus and device number, three digits each.
    static QByteArray portOf(udev_device* device)
    {
        const char* bus = udev_device_get_property_value(device, "BUSNUM");
        const char* dev = udev_device_get_property_value(device, "DEVNUM");
        bool busOk = false;
        bool devOk = false;
        const int busNumber = bus ? QByteArray(bus).toInt(&busOk) : 0;
        const int devNumber = dev ? QByteArray(dev).toInt(&devOk) : 0;
        // A bus of "1" and a device of "5" give "usb:001,005"; a missing or non-numeric value
        // gives an empty port.
        if (!busOk || !devOk)
            return QByteArray();
        return QStringLiteral("usb:%1,%2")
            .arg(busNumber, 3, 10, QLatin1Char('0'))
            .arg(devNumber, 3, 10, QLatin1Char('0'))
            .toLatin1();
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

// The kernel flags its mount table changed with an exceptional condition (POLLPRI) on an
// open /proc/self/mountinfo; the table is read again from the start each time.
class ProcMountMonitor : public MountMonitor {
public:
    explicit ProcMountMonitor(QObject* parent) : MountMonitor(parent)
    {
        // If the table cannot be opened, no notifier is made and the monitor never reports
        // anything.
        fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        // The mounts present at start are recorded so that only later ones are reported.
        const QStringList points = mountPointsOf(readTable());
        known_ = QSet<QString>(points.begin(), points.end());
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ProcMountMonitor::tableChanged);
    }

    ~ProcMountMonitor() override
    {
        delete notifier_;
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    QByteArray readTable()
    {
        QByteArray table;
        // The file is reread from offset 0 each time; if the seek fails the table reads as empty.
        if (::lseek(fd_, 0, SEEK_SET) < 0)
            return table;
        char buffer[16384];
        for (;;) {
            // Reading stops at end of file (0) or on an error (-1), keeping whatever arrived
            // before it.
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            table.append(buffer, got);
        }
        return table;
    }

    void tableChanged()
    {
        const QStringList points = mountPointsOf(readTable());
        QSet<QString> now(points.begin(), points.end());
        // Only points missing from the last read are emitted; an unmounted point simply drops out
        // of known_.
        for (const QString& point : points) {
            if (!known_.contains(point))
                emit mounted(point);
        }
        known_ = std::move(now);
    }

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QSet<QString> known_;
};

// A field of the mount table with its octal escapes ("\040") undone.
QString unescapedField(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash that parse as octal: "\040" gives
        // 32, a blank, so "/mnt/my\040disk" becomes "/mnt/my disk". Otherwise the backslash is
        // kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            // Three octal digits can reach 0777 (511), so codes above one byte are left unescaped.
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // The bytes are decoded with the local file name encoding.
    return QFile::decodeName(out);
}

} // namespace

QStringList mountPointsOf(const QByteArray& mountinfo)
{
    QStringList points;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // "36 35 98:0 /root /mnt/point rw,noatime master:1 - ext3 /dev/root rw": the fifth field.
        const QList<QByteArray> fields = line.split(' ');
        // Lines with fewer than five fields, such as the empty one after the final newline, are
        // skipped.
        if (fields.size() >= 5)
            points.append(unescapedField(fields[4]));
    }
    return points;
}

MountMonitor* MountMonitor::createProc(QObject* parent)
{
    return new ProcMountMonitor(parent);
}

QList<QByteArray> CameraDetector::cameraPorts()
{
    // The made-up port changes only with the connection state, so a detector without real ports
    // still shows a camera as new when it becomes connected.
    if (cameraConnected())
        return {QByteArrayLiteral("camera")};
    return {};
}

CameraDetector& cameraDetector()
{
    // The real detector is built on first use; an installed one takes precedence while set.
    static GPhotoDetector real;
    CameraDetector* installed = g_detector.load();
    return installed ? *installed : real;
}

void setCameraDetector(CameraDetector* detector)
{
    g_detector.store(detector);
}

void askCameraConnected(QObject* context, std::function<void(bool)> answer)
{
    askOffThread<bool>(context, [] { return cameraDetector().cameraConnected(); }, std::move(answer));
}

UsbHotplug* UsbHotplug::createUdev(QObject* parent)
{
    return new UdevUsbHotplug(parent);
}

CameraWatcher::CameraWatcher(UsbHotplug* source, QObject* parent, MountMonitor* mounts) : QObject(parent)
{
    // Sources made here are children of this watcher; sources passed in are not.
    if (!source)
        source = UsbHotplug::createUdev(this);
    if (!mounts)
        mounts = MountMonitor::createProc(this);
    connect(source, &UsbHotplug::deviceAdded, this, &CameraWatcher::deviceAdded);
    connect(mounts, &MountMonitor::mounted, this, &CameraWatcher::mountAdded);
}

void CameraWatcher::mountAdded(const QString& mountPoint)
{
    // Asked off the GUI thread: a card just mounted may be slow to answer.
    askOffThread<bool>(
        this, [mountPoint] { return QFileInfo(QDir(mountPoint).filePath(QStringLiteral("DCIM"))).isDir(); },
        [this](bool holdsPictures) {
            if (holdsPictures)
                emit cameraAppeared();
        });
}

void CameraWatcher::deviceAdded(const QByteArray& port)
{
    askOffThread<QList<QByteArray>>(
        this, [] { return cameraDetector().cameraPorts(); },
        [this, port](QList<QByteArray> ports) {
            // With known_ {"usb:001,004"}, an added port "usb:001,005" and ports {"usb:001,004",
            // "usb:001,005"}, the first test succeeds. With an empty port, the loop still finds
            // "usb:001,005" new against known_. On the first detection known_ is empty, so only
            // the first test can succeed.
            bool appeared = !port.isEmpty() && ports.contains(port);
            // Before the first detection nothing is known: a camera already there when a mouse
            // is plugged in is not news.
            for (const QByteArray& found : ports)
                appeared = appeared || (known_ && !known_->contains(found));
            // known_ is replaced by each answer, whether a camera appeared or not.
            known_ = ports;
            if (appeared)
                emit cameraAppeared();
        });
}

} // namespace kelvara
