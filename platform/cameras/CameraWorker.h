#pragma once

#include "platform/cameras/CameraAccess.h"

#include <functional>
#include <memory>

namespace kelvara {

struct CameraWorkerState;

// The one thread that owns the cameras of an import: it opens them (openCameras) at its first
// job, runs the jobs one after another, and closes them when it ends. libgphoto2's objects
// never leave it.
//
// Destroying the worker never waits: the job under way is finished (a download is written
// out whole), the rest are dropped, and the thread ends on its own.
class CameraWorker {
public:
    using Job = std::function<void(CameraAccess&)>;

    CameraWorker();
    ~CameraWorker();
    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    // Queues a job; it runs on the worker thread.
    void post(Job job);

    // Waits up to `milliseconds` for every worker thread still finishing its last job; for
    // the program's end.
    static bool waitForAll(int milliseconds);

private:
    std::shared_ptr<CameraWorkerState> state_;
};

} // namespace kelvara
