#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>

// Shared by the camera layer's libgphoto2 users; not for the rest of the program.
namespace kelvara {

// libgphoto2 loads its camera and port drivers through libltdl, which is not thread-safe:
// every call that may load a driver (detection, opening a camera, closing it) holds this lock.
std::mutex& gphotoLock();

struct DetectedCamera {
    QByteArray model;
    QByteArray port; // "usb:001,005", "disk:/media/card", ...
};

// The cameras libgphoto2 finds now (takes the lock itself).
QList<DetectedCamera> detectCameras();

} // namespace kelvara
