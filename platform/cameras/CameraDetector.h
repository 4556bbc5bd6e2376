#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace kelvara {

// Tells whether a camera is connected. The real one asks libgphoto2 to detect cameras, which
// takes a tenth of a second or more, so callers on the GUI thread use askCameraConnected().
class CameraDetector {
public:
    virtual ~CameraDetector() = default;
    virtual bool cameraConnected() = 0;
};

CameraDetector& cameraDetector();
// Installs a detector (none restores the real one); the caller keeps ownership.
void setCameraDetector(CameraDetector* detector);

// Asks the detector off the GUI thread; `answer` runs on context's thread with the result,
// unless context is gone by then.
void askCameraConnected(QObject* context, std::function<void(bool)> answer);

// Reports a camera that was attached since the last look (the detector's answer turning from
// no to yes), looking every `interval` milliseconds.
class CameraWatcher : public QObject {
    Q_OBJECT
public:
    explicit CameraWatcher(int intervalMs = 5000, QObject* parent = nullptr);

signals:
    void cameraAppeared();

private:
    void look();
    QTimer timer_;
    bool connected_ = false;
    bool first_ = true;
    bool asking_ = false;
};

} // namespace kelvara
