/*
 * Implements the in-memory camera that the import tests use. FakeCameraState keeps folders and
 * files under one mutex, with files keyed by parent folder and name, and it records each download
 * and removal. FakeCameras answers the CameraAccess calls from that state on the camera worker,
 * and it can pause a listing or a download until the test calls release(). InstalledFakeCamera
 * makes the import open such a camera for its lifetime. When destroyed, it releases any held call
 * and waits for the camera workers before removing the opener.
 */
#include "tests/import/FakeCameras.h"

#include "platform/cameras/CameraWorker.h"

#include <algorithm>

namespace kelvara::test {

namespace {

// "/DCIM/a.jpg" gives "/DCIM". "/a.jpg" has its slash at index 0 and gives "/", and a path without
// a slash (index -1) also gives "/".
QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

// The name is everything after the last slash, or the whole path when there is no slash. "/"
// therefore yields the key ("/", "").
FakeCameraState::Key FakeCameraState::keyOf(const QByteArray& path)
{
    return {parentOf(path), path.mid(path.lastIndexOf('/') + 1)};
}

// A reportedSize of -2 makes listings report the real byte count. Adding a path a second time
// replaces the earlier file.
void FakeCameraState::addFile(const QByteArray& path, const QByteArray& bytes, const QString& mimeType, qint64 mtime)
{
    const std::lock_guard<std::mutex> lock(mutex);
    files.insert(keyOf(path), File{bytes, mimeType, mtime, -2});
}

// The folder and name come in separately so that a name holding slashes or "..", which keyOf would
// split, is stored exactly as given.
void FakeCameraState::addFileIn(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes,
                                const QString& mimeType)
{
    const std::lock_guard<std::mutex> lock(mutex);
    files.insert({folder, name}, File{bytes, mimeType, 0, -2});
}

// operator[] creates a default File when the path is absent, so a test can set reportedSize on any
// path.
FakeCameraState::File& FakeCameraState::file(const QByteArray& path)
{
    const std::lock_guard<std::mutex> lock(mutex);
    return files[keyOf(path)];
}

void FakeCameraState::addFolder(const QByteArray& path)
{
    const std::lock_guard<std::mutex> lock(mutex);
    folders.insert(path);
}

// released is never reset, so once it is set every later hold passes at once.
void FakeCameraState::release()
{
    const std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
}

bool FakeCameraState::isHeld()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return held;
}

bool FakeCameraState::has(const QByteArray& path)
{
    const std::lock_guard<std::mutex> lock(mutex);
    return files.contains(keyOf(path));
}

QList<QByteArray> FakeCameraState::downloaded()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return downloads;
}

QList<QByteArray> FakeCameraState::removed()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return removals;
}

// The caller already holds the lock. The wait gives up the mutex while blocked, which lets the
// test thread call isHeld() and release().
void FakeCameraState::waitIfHeld(std::unique_lock<std::mutex>& lock)
{
    held = true;
    changed.wait(lock, [this] { return released; });
    held = false;
}

std::optional<QList<CameraItem>> FakeCameras::list(int, const QByteArray& folder)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Clearing the flag before waiting means only the first listing pauses.
    if (state_->holdListing) {
        state_->holdListing = false;
        state_->waitIfHeld(lock);
    }
    // An unknown folder answers like a camera error, while the root always exists.
    if (folder != "/" && !state_->folders.contains(folder))
        return std::nullopt;
    QList<CameraItem> items;
    // Folders come first, then files, and the final sort by name alone mixes the two kinds.
    for (const QByteArray& path : state_->folders) {
        if (parentOf(path) == folder)
            items.append(CameraItem{path.mid(path.lastIndexOf('/') + 1), true, QString(), -1, 0});
    }
    for (auto it = state_->files.cbegin(); it != state_->files.cend(); ++it) {
        if (it.key().first != folder)
            continue;
        // A test can make the listing promise a different size from the bytes that a download
        // actually returns.
        const qint64 size = it->reportedSize == -2 ? it->bytes.size() : it->reportedSize;
        items.append(CameraItem{it.key().second, false, it->mimeType, size, it->mtime});
    }
    std::sort(items.begin(), items.end(), [](const CameraItem& a, const CameraItem& b) { return a.name < b.name; });
    return items;
}

std::optional<QByteArray> FakeCameras::download(int, const QByteArray& folder, const QByteArray& name)
{
    // Each attempt is recorded before the hold and before the failure check, so downloaded() also
    // lists downloads that failed or are still waiting.
    const QByteArray path = cameraChildPath(folder, name);
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->downloads.append(path);
    if (path == state_->holdDownload)
        state_->waitIfHeld(lock);
    const FakeCameraState::Key key{folder, name};
    if (state_->failing.contains(path) || !state_->files.contains(key))
        return std::nullopt;
    return state_->files.value(key).bytes;
}

bool FakeCameras::remove(int, const QByteArray& folder, const QByteArray& name)
{
    const QByteArray path = cameraChildPath(folder, name);
    // The callback is copied under the lock and then run without it, so it can call state methods
    // that lock the mutex without deadlocking.
    std::function<void(const QByteArray&)> before;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        before = state_->beforeRemove;
    }
    if (before)
        before(path);
    // The removal is recorded even when no such file exists. The return value says whether one was
    // removed.
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->removals.append(path);
    return state_->files.remove({folder, name}) > 0;
}

InstalledFakeCamera::InstalledFakeCamera()
{
    // Each opened FakeCameras captures a copy of the shared pointer, so it sees the same state and
    // keeps it alive.
    std::shared_ptr<FakeCameraState> shared = state;
    setCameraOpener([shared] { return std::make_unique<FakeCameras>(shared); });
}

InstalledFakeCamera::~InstalledFakeCamera()
{
    // Releasing first lets a worker stuck in a hold finish, so the wait for the workers can
    // succeed before the opener is cleared.
    state->release();
    CameraWorker::waitForAll(10000);
    setCameraOpener(nullptr);
}

} // namespace kelvara::test
