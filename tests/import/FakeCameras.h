#pragma once

#include "platform/cameras/CameraAccess.h"

#include <QMap>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvara::test {

// An in-memory camera: a tree of folders and files, shared between the test and the camera
// worker that owns the access object. Every call records itself; a test can hold a download
// or a listing until it lets go, and make single files fail.
struct FakeCameraState {
    struct File {
        QByteArray bytes;
        QString mimeType;
        qint64 mtime = 0;
        qint64 reportedSize = -2; // -2: the real size
    };

    std::mutex mutex;
    std::condition_variable changed;
    using Key = std::pair<QByteArray, QByteArray>; // folder and name: a name may hold anything
    QMap<Key, File> files;
    QSet<QByteArray> folders;     // full camera paths of the folders ("/" is implicit)
    QList<QByteArray> downloads;  // full paths, in order
    QList<QByteArray> removals;
    QSet<QByteArray> failing;     // downloads that give no file
    QByteArray holdDownload;      // a download that waits for release()
    bool holdListing = false;     // the first listing waits for release()
    bool held = false;            // something is waiting now
    bool released = false;
    // Runs on the worker before a file is removed from the camera.
    std::function<void(const QByteArray& path)> beforeRemove;

    void addFile(const QByteArray& path, const QByteArray& bytes, const QString& mimeType, qint64 mtime = 0);
    void addFileIn(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes, const QString& mimeType);
    File& file(const QByteArray& path);
    static Key keyOf(const QByteArray& path);
    void addFolder(const QByteArray& path);
    void release();
    bool isHeld();
    bool has(const QByteArray& path);
    QList<QByteArray> downloaded();
    QList<QByteArray> removed();

    // Waits (on the worker) while held.
    void waitIfHeld(std::unique_lock<std::mutex>& lock);
};

class FakeCameras : public CameraAccess {
public:
    explicit FakeCameras(std::shared_ptr<FakeCameraState> state) : state_(std::move(state)) {}
    int cameraCount() override { return 1; }
    std::optional<QList<CameraItem>> list(int camera, const QByteArray& folder) override;
    std::optional<QByteArray> download(int camera, const QByteArray& folder, const QByteArray& name) override;
    bool remove(int camera, const QByteArray& folder, const QByteArray& name) override;

private:
    std::shared_ptr<FakeCameraState> state_;
};

// Installs a fake camera as what the import opens, for the life of the object; afterwards
// waits for the workers that used it.
class InstalledFakeCamera {
public:
    InstalledFakeCamera();
    ~InstalledFakeCamera();
    std::shared_ptr<FakeCameraState> state = std::make_shared<FakeCameraState>();
};

} // namespace kelvara::test
