#pragma once

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace kelvara {

// The whole-size decode of a picture whose viewer shows a reduced decode meanwhile. It runs
// on the program's decoding pool; the picture lands on the GUI thread once it is made, or
// as soon as something needs it: land() has it made behind the viewer's sheet when no
// worker has begun it, else waits for the worker there, the window answering meanwhile.
class FullDecode : public std::enable_shared_from_this<FullDecode> {
public:
    // The whole picture and, fitted into the viewer, the picture it shows.
    using Landing = std::function<void(const QImage& picture, const QImage& shown)>;
    // Where the decode runs; the pool's by default. Tests hold the job back with their own.
    using Runner = std::function<void(std::function<void()> job)>;
    // Whether the file still holds what the viewer read of it; asked on the decoding thread.
    using Check = std::function<bool()>;

    // Starts decoding the open `file` whole (`pixels` is what the pool's budget is asked
    // for): the picture is read from that file whatever becomes of its name meanwhile. It is
    // scaled to `fit` pixels on its longer side (0: shown as it is) there too.
    // `landing` is called once, on the GUI thread, with the picture or a null one when none
    // could be made. Given `shown`, the decode goes to the pool only once that widget has
    // painted for the first time (or, never painted, after a second): a whole camera
    // picture takes a core and a hundred megabytes of fresh memory, which on a busy machine
    // would hold back the first paint of the reduced picture.
    // Given `unchanged`, it is asked once the picture is decoded: a file another program
    // wrote into meanwhile may have given the first rows of one picture and the rest of
    // another, and no picture lands then (see changed()).
    static std::shared_ptr<FullDecode> start(std::shared_ptr<QFile> file, qint64 pixels, int fit, Landing landing,
                                             QWidget* shown = nullptr, Check unchanged = {});
    // An empty runner restores the pool.
    static void setRunner(Runner runner);

    // Lands the picture now: made or awaited behind the sheet of the window shown in. Does
    // nothing once it has landed; nothing lands when the user stops the wait.
    void land();
    // Nothing lands any more (the viewer went); a running decode ends unseen.
    void cancel() { landing_ = nullptr; }
    bool landed() const { return !landing_; }
    // The pixels of the picture on its way.
    qint64 pixels() const { return pixels_; }
    // The decode was refused the memory it asked for (rather than finding the file damaged).
    bool outOfMemory() const { return outOfMemory_; }
    // The file changed while it was read (rather than being damaged): nothing of it landed.
    bool changed() const { return changed_; }

private:
    enum class Phase { Queued, Running, Done };

    FullDecode(std::shared_ptr<QFile> file, qint64 pixels, int fit, Landing landing, QWidget* shown, Check unchanged);
    void runOnWorker();
    // Takes the decode from Queued to Running; false when someone else has it.
    bool claim();
    void finish(QImage picture);
    // The whole picture, and the one shown made from it.
    QImage decode();
    // Off the GUI thread: makes the picture or waits for the worker making it; false when
    // `stop` came first.
    bool makeOrAwait(const std::atomic<bool>& stop);

    const std::shared_ptr<QFile> file_;
    const QPointer<QWidget> sheetParent_;
    const qint64 pixels_;
    const int fit_;
    const Check unchanged_;
    QImage shown_;
    Landing landing_; // GUI thread only
    std::mutex mutex_;
    std::condition_variable done_;
    Phase phase_ = Phase::Queued;
    QImage picture_;
    std::atomic<bool> outOfMemory_{false};
    std::atomic<bool> changed_{false};
};

} // namespace kelvara
