#pragma once

#include "import/CameraDownload.h"
#include "platform/runtime/CoThread.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace kelvara {

class CameraWorker;

// A node of the cameras' tree as the import sees it: the root (all cameras), a camera, a
// folder or a file. A container's listing is read once, while counting, and walked as read,
// so deleting pictures from the camera shifts nothing.
struct CameraObject {
    enum class Kind { Root, Camera, Folder, File };
    Kind kind = Kind::Root;
    CameraFileRef file; // the camera and folder of a folder or file, and its entry
    std::vector<CameraObject> children;

    bool isPicture() const { return kind == Kind::File && isCameraPicture(file.item); }
};

// The camera import's cooperative thread: counts the pictures of every connected camera,
// raises Begin(count), downloads each picture (raising NextFile with the new file's name) and
// raises Done. A run that finds no picture raises nothing. Every camera call runs on a camera
// worker thread; the body waits for it without holding up the event loop.
class ImporterThread : public CoThread {
    Q_OBJECT
public:
    explicit ImporterThread(QObject* owner = nullptr);
    ~ImporterThread() override;

    int count = 0;          // pictures downloaded so far in this run
    QString dlFolder;       // the destination, set by the Begin handler
    QImage curThumb;        // the thumbnail of the last downloaded picture that had one
    int NumOfFiles = 0;     // pictures found
    bool deleteFiles = false;
    bool embedProfile = false;

    // How the last run ended.
    enum class Ending {
        Failed,     // a failure went to the unhandled-failure step (or the run was cut off)
        NoPictures, // nothing to download: no events were raised
        Finished,   // Done was raised
        WriteFailed, // a file could not be written; the run stopped there without Done
        CameraLost   // a camera stopped answering (unplugged, say); the run stopped there without Done
    };
    Ending ending() const { return ending_; }

    // The download options of the current choices: 14, plus 1 to delete, plus 32 to embed.
    int downloadOptions() const;

    void walk(const CameraObject& object);
    void start();
    void calcCount(CameraObject& object, int depth = 0);

signals:
    void NextFile(const QString& name);
    void Done();
    void Begin(int count);

protected:
    void run() override;

private:
    template <typename Result, typename Job>
    Result onCameras(Job job);
    std::unique_ptr<CameraWorker> worker_;
    Ending ending_ = Ending::Failed;
};

} // namespace kelvara
