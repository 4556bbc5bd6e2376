#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// One entry of a camera folder. Names and folder paths are the camera's own bytes, handed back
// unchanged to fetch or delete the file: they need not be UTF-8 and must never become a local
// path as they are.
struct CameraItem {
    QByteArray name;
    bool isFolder = false;
    QString mimeType; // empty when the camera does not say
    qint64 size = -1; // -1 when the camera does not say
    qint64 mtime = 0; // seconds since the epoch; 0 when the camera does not say
};

// The cameras that were connected when it was made. Not thread-safe: one thread owns it (the
// camera worker) from making to destroying.
class CameraAccess {
public:
    virtual ~CameraAccess() = default;

    virtual int cameraCount() = 0;
    // The folder's files and sub-folders, sorted by name; none when it cannot be listed (the
    // camera went away). Folders are absolute ("/", "/DCIM").
    virtual std::optional<QList<CameraItem>> list(int camera, const QByteArray& folder) = 0;
    // The whole file; none when the camera gives none.
    virtual std::optional<QByteArray> download(int camera, const QByteArray& folder, const QByteArray& name) = 0;
    virtual bool remove(int camera, const QByteArray& folder, const QByteArray& name) = 0;
};

// A sub-folder's absolute camera path.
QByteArray cameraChildPath(const QByteArray& folder, const QByteArray& name);

// The cameras libgphoto2 detects now.
std::unique_ptr<CameraAccess> openConnectedCameras();
// One camera of a given libgphoto2 model on a given port ("Directory Browse" on
// "disk:/some/folder" makes a folder act as a camera).
std::unique_ptr<CameraAccess> openCameraAt(const QString& model, const QString& port);

// How the import opens the cameras: openConnectedCameras unless another opener is installed
// (none restores it). The opener runs on the camera worker.
using CameraOpener = std::function<std::unique_ptr<CameraAccess>()>;
void setCameraOpener(CameraOpener opener);
std::unique_ptr<CameraAccess> openCameras();

} // namespace kelvara
