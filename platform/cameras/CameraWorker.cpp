#include "platform/cameras/CameraWorker.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kelvara {

struct CameraWorkerState {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<CameraWorker::Job> jobs;
    bool closing = false;
};

namespace {

std::mutex g_liveLock;
std::condition_variable g_liveChanged;
int g_live = 0;

// What the jobs see when the cameras could not be opened at all.
class NoCameras : public CameraAccess {
public:
    int cameraCount() override { return 0; }
    std::optional<QList<CameraItem>> list(int, const QByteArray&) override { return std::nullopt; }
    std::optional<QByteArray> download(int, const QByteArray&, const QByteArray&) override { return std::nullopt; }
    bool remove(int, const QByteArray&, const QByteArray&) override { return false; }
};

std::unique_ptr<CameraAccess> openOrNone()
{
    try {
        if (std::unique_ptr<CameraAccess> cameras = openCameras())
            return cameras;
    } catch (...) {
        // libgphoto2 reports in return codes; only memory can run out here.
    }
    return std::make_unique<NoCameras>();
}

void work(const std::shared_ptr<CameraWorkerState>& state)
{
    std::unique_ptr<CameraAccess> cameras;
    for (;;) {
        CameraWorker::Job job;
        {
            std::unique_lock<std::mutex> lock(state->lock);
            state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
            if (state->closing)
                break;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        if (!cameras)
            cameras = openOrNone();
        try {
            job(*cameras);
        } catch (...) {
            // Jobs report their own failures; nothing may end the thread but closing.
        }
    }
    cameras.reset();
    const std::lock_guard<std::mutex> lock(g_liveLock);
    --g_live;
    g_liveChanged.notify_all();
}

} // namespace

CameraWorker::CameraWorker() : state_(std::make_shared<CameraWorkerState>())
{
    // A worker still finishing a download when the program ends gets a moment to close its
    // cameras, but the program never hangs on a camera that stopped answering.
    static std::once_flag atExit;
    std::call_once(atExit, [] { qAddPostRoutine([] { waitForAll(2000); }); });
    {
        const std::lock_guard<std::mutex> lock(g_liveLock);
        ++g_live;
    }
    std::thread(work, state_).detach();
}

CameraWorker::~CameraWorker()
{
    const std::lock_guard<std::mutex> lock(state_->lock);
    state_->closing = true;
    state_->jobs.clear();
    state_->wake.notify_all();
}

void CameraWorker::post(Job job)
{
    const std::lock_guard<std::mutex> lock(state_->lock);
    state_->jobs.push_back(std::move(job));
    state_->wake.notify_all();
}

bool CameraWorker::waitForAll(int milliseconds)
{
    std::unique_lock<std::mutex> lock(g_liveLock);
    return g_liveChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_live == 0; });
}

} // namespace kelvara
