/*
 * Runs one camera import as a cooperative thread body. start makes a fresh camera worker, then
 * calcCount builds the whole tree of cameras, folders and files while counting pictures, and walk
 * downloads the pictures of that tree in listing order. Every camera call goes through onCameras,
 * which posts a job to the worker, waits for it on a Wakeup and rethrows here any exception the
 * job threw. A camera that gives no answer throws CameraGone, which unwinds the recursion to
 * start. A write failure is instead kept in ending_ and checked after each child, and start reads
 * it to decide whether to raise Done.
 */
#include "import/ImporterThread.h"

#include "platform/cameras/CameraWorker.h"

#include <QFileInfo>

#include <atomic>
#include <exception>
#include <optional>

namespace kelvara {

namespace {

// The call's end wakes the body; this is only how long one wait lasts at most.
constexpr int kCallWaitMs = 1000;
// Cameras keep their pictures a few folders deep; a deeper tree is a loop of links.
constexpr int kMaxDepth = 32;

// Thrown from deep in the walk when the camera gives no answer; the run ends there.
struct CameraGone {};

} // namespace

ImporterThread::ImporterThread(QObject* owner) : CoThread(owner) {}

ImporterThread::~ImporterThread()
{
    // Unwind the body while the worker it may be waiting for is still here.
    cancel();
}

int ImporterThread::downloadOptions() const
{
    // The flags are summed, not or-ed; with both choices on, the header's figures give 14 + 1 + 32
    // = 47.
    return DownloadOption::Thumbnail + DownloadOption::MetadataComment + DownloadOption::PictureDate
         + (deleteFiles ? DownloadOption::DeleteFromCamera : 0) + (embedProfile ? DownloadOption::EmbedProfile : 0);
}

void ImporterThread::run()
{
    // run only forwards to start, so the same body also runs when start is called directly.
    start();
}

template <typename Result, typename Job>
Result ImporterThread::onCameras(Job job)
{
    // The job holds the shared_ptr by value, so this state outlives the frame even when the body
    // is unwound while the job is still queued; done is atomic because the worker thread writes
    // it.
    struct Call {
        std::atomic<bool> done{false};
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    auto call = std::make_shared<Call>();
    Wakeup ended;
    worker_->post([call, job, wake = ended.waker()](CameraAccess& cameras) {
        try {
            call->result.emplace(job(cameras));
        } catch (...) {
            call->failure = std::current_exception();
        }
        call->done = true;
        wake();
    });
    // done is tested before each wait, so a wake fired before the wait began still ends the loop
    // within one kCallWaitMs wait.
    while (!call->done)
        ended.wait(kCallWaitMs);
    if (call->failure)
        std::rethrow_exception(call->failure);
    // done is set only after either emplace or the catch, so with no failure the result is always
    // engaged.
    return std::move(*call->result);
}

void ImporterThread::start()
{
    // Failed is the answer for any exit that skips the assignments below, such as an exception
    // other than CameraGone.
    ending_ = Ending::Failed;
    // A fresh worker for each run: the cameras are the ones connected now.
    worker_ = std::make_unique<CameraWorker>();
    CameraObject root;
    try {
        calcCount(root);
        // With nothing to download, Begin and Done are never raised and walk never runs.
        if (NumOfFiles <= 0) {
            ending_ = Ending::NoPictures;
            return;
        }
        emit Begin(NumOfFiles);
        walk(root);
    } catch (const CameraGone&) {
        ending_ = Ending::CameraLost;
        return;
    }
    // walk stops on a write failure without throwing, so only this check keeps Done from being
    // raised.
    if (ending_ == Ending::WriteFailed)
        return;
    ending_ = Ending::Finished;
    emit Done();
}

void ImporterThread::calcCount(CameraObject& object, int depth)
{
    // Beyond kMaxDepth a container is left unlisted, so it counts as empty.
    if (object.kind == CameraObject::Kind::File || depth > kMaxDepth)
        return;
    // The root's children are the camera indices 0 to count - 1, and each camera is listed from
    // "/".
    if (object.kind == CameraObject::Kind::Root) {
        const int cameras = onCameras<int>([](CameraAccess& access) { return access.cameraCount(); });
        for (int i = 0; i < cameras; ++i) {
            CameraObject camera;
            camera.kind = CameraObject::Kind::Camera;
            camera.file.camera = i;
            camera.file.item.isFolder = true;
            object.children.push_back(std::move(camera));
        }
    } else {
        const int camera = object.file.camera;
        // Sub-folder paths are built as they are visited: folder "/DCIM" with entry "A" is listed
        // as "/DCIM/A".
        const QByteArray folder = object.kind == CameraObject::Kind::Camera
                                      ? QByteArray("/")
                                      : cameraChildPath(object.file.folder, object.file.item.name);
        const auto items = onCameras<std::optional<QList<CameraItem>>>(
            [camera, folder](CameraAccess& access) { return access.list(camera, folder); });
        // A listing that fails means the camera is gone, and the throw abandons the count and the
        // whole run.
        if (!items)
            throw CameraGone();
        for (const CameraItem& item : *items) {
            CameraObject child;
            child.kind = item.isFolder ? CameraObject::Kind::Folder : CameraObject::Kind::File;
            child.file = CameraFileRef{camera, folder, item};
            object.children.push_back(std::move(child));
        }
    }
    // Pictures are counted here; every other child is recursed into, and for a file that is not a
    // picture that returns at once.
    for (CameraObject& child : object.children) {
        if (child.isPicture())
            ++NumOfFiles;
        else
            calcCount(child, depth + 1);
        turn();
    }
}

void ImporterThread::walk(const CameraObject& object)
{
    if (ending_ == ImporterThread::Ending::WriteFailed)
        return;
    if (object.isPicture()) {
        // Copies are captured because the job runs on the worker thread while this body waits.
        const CameraFileRef file = object.file;
        const QString folder = dlFolder;
        const int options = downloadOptions();
        const DownloadResult result = onCameras<DownloadResult>(
            [file, folder, options](CameraAccess& access) { return downloadPicture(access, file, folder, options); });
        if (result.outcome == DownloadResult::CameraFailed)
            throw CameraGone();
        if (result.outcome == DownloadResult::WriteFailed) {
            ending_ = Ending::WriteFailed;
            return;
        }
        // A download without a thumbnail leaves the previous one in curThumb.
        if (!result.thumb.isNull())
            curThumb = result.thumb;
        ++count;
        emit NextFile(QFileInfo(result.path).fileName());
    }
    // A picture has no children, so for files this loop does nothing; containers are walked in the
    // order calcCount stored them.
    for (const CameraObject& child : object.children) {
        walk(child);
        if (ending_ == Ending::WriteFailed)
            return;
        turn();
    }
}

} // namespace kelvara
