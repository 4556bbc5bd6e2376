#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvara {

// Tells whether a camera is connected. The real one asks libgphoto2 to detect cameras, which
// takes a tenth of a second or more, so callers on the GUI thread use askCameraConnected().
class CameraDetector {
public:
    virtual ~CameraDetector() = default;
    virtual bool cameraConnected() = 0;
    // The ports of the connected cameras ("usb:001,005"). A detector that cannot tell ports
    // apart answers one made-up port per connection state.
    virtual QList<QByteArray> cameraPorts();
};

CameraDetector& cameraDetector();
// Installs a detector (none restores the real one); the caller keeps ownership.
void setCameraDetector(CameraDetector* detector);

// Asks the detector off the GUI thread; `answer` runs on context's thread with the result,
// unless context is gone by then.
void askCameraConnected(QObject* context, std::function<void(bool)> answer);

// Reports devices plugged into the computer. The real source is a udev monitor of USB
// devices, read when its socket has data: nothing runs while nothing is plugged in.
class UsbHotplug : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The udev monitor; without udev it never reports anything.
    static UsbHotplug* createUdev(QObject* parent);

signals:
    // A device was added; `port` is its libgphoto2 port ("usb:001,005"), or empty when
    // unknown.
    void deviceAdded(const QByteArray& port);
};

// Reports file systems mounted while it watches. The real source reads the kernel's mount
// table when the kernel flags a change: nothing runs while nothing is mounted.
class MountMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The monitor of this process's mount table; without it, it never reports anything.
    static MountMonitor* createProc(QObject* parent);

signals:
    void mounted(const QString& mountPoint);
};

// The mount points listed in the text of /proc/self/mountinfo, their escapes ("\040" for a
// blank) undone.
QStringList mountPointsOf(const QByteArray& mountinfo);

// Reports a camera attached while watching: each device added makes one detection (and
// nothing else does), and a camera appeared when the added device is one, or when a camera
// not seen at the previous detection is there. A memory card counts too: a file system
// mounted meanwhile that holds a camera's picture folder (DCIM) at its top.
class CameraWatcher : public QObject {
    Q_OBJECT
public:
    // Watches `source` (the real udev monitor when none) and `mounts` (the real mount table
    // when none), which it does not own.
    explicit CameraWatcher(UsbHotplug* source = nullptr, QObject* parent = nullptr, MountMonitor* mounts = nullptr);

signals:
    void cameraAppeared();

private:
    void deviceAdded(const QByteArray& port);
    void mountAdded(const QString& mountPoint);
    std::optional<QList<QByteArray>> known_; // the ports of the last detection
};

} // namespace kelvara
