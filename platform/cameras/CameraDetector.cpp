#include "platform/cameras/CameraDetector.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-list.h>

#include <atomic>
#include <mutex>

namespace kelvara {

namespace {

class GPhotoDetector : public CameraDetector {
public:
    bool cameraConnected() override
    {
        // libgphoto2 loads its port drivers through libltdl, which is not thread-safe: two
        // detections at once (two browsers, or the watcher beside the start-up check) crash.
        static std::mutex serial;
        const std::lock_guard<std::mutex> lock(serial);
        GPContext* context = gp_context_new();
        CameraList* list = nullptr;
        int found = 0;
        if (context && gp_list_new(&list) == GP_OK) {
            found = gp_camera_autodetect(list, context);
            gp_list_free(list);
        }
        if (context)
            gp_context_unref(context);
        return found > 0;
    }
};

std::atomic<CameraDetector*> g_detector{nullptr};

} // namespace

CameraDetector& cameraDetector()
{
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
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, answer = std::move(answer)] {
        const bool connected = cameraDetector().cameraConnected();
        // The asker is looked at on the GUI thread only: it may be going away meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, answer, connected] {
                if (guard)
                    answer(connected);
            },
            Qt::QueuedConnection);
    });
}

CameraWatcher::CameraWatcher(int intervalMs, QObject* parent) : QObject(parent)
{
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &CameraWatcher::look);
    timer_.start();
    look();
}

void CameraWatcher::look()
{
    if (asking_)
        return;
    asking_ = true;
    askCameraConnected(this, [this](bool connected) {
        asking_ = false;
        // A camera already there when watching began is not news.
        const bool appeared = connected && !connected_ && !first_;
        connected_ = connected;
        first_ = false;
        if (appeared)
            emit cameraAppeared();
    });
}

} // namespace kelvara
