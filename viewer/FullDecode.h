#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace kelvara {

// The whole-size decode of a picture whose viewer shows a reduced decode meanwhile. It runs
// on the program's decoding pool; the picture lands on the GUI thread once it is made, or
// as soon as something needs it: land() makes it on the spot when no worker has begun it,
// else waits for the worker.
class FullDecode : public std::enable_shared_from_this<FullDecode> {
public:
    using Landing = std::function<void(const QImage& picture)>;
    // Where the decode runs; the pool's by default. Tests hold the job back with their own.
    using Runner = std::function<void(std::function<void()> job)>;

    // Starts decoding `file` whole (`pixels` is what the pool's budget is asked for).
    // `landing` is called once, on the GUI thread, with the picture or a null one when none
    // could be made. Given `shown`, the decode goes to the pool only once that widget has
    // painted for the first time (or, never painted, after a second): a whole camera
    // picture takes a core and a hundred megabytes of fresh memory, which on a busy machine
    // would hold back the first paint of the reduced picture.
    static std::shared_ptr<FullDecode> start(const QString& file, qint64 pixels, Landing landing,
                                             QWidget* shown = nullptr);
    // An empty runner restores the pool.
    static void setRunner(Runner runner);

    // Lands the picture now: made here or awaited. Does nothing once it has landed.
    void land();
    // Nothing lands any more (the viewer went); a running decode ends unseen.
    void cancel() { landing_ = nullptr; }
    bool landed() const { return !landing_; }
    // The pixels of the picture on its way.
    qint64 pixels() const { return pixels_; }

private:
    enum class Phase { Queued, Running, Done };

    FullDecode(const QString& file, qint64 pixels, Landing landing);
    void runOnWorker();
    // Takes the decode from Queued to Running; false when someone else has it.
    bool claim();
    void finish(QImage picture);
    QImage decode() const;

    const QString file_;
    const qint64 pixels_;
    Landing landing_; // GUI thread only
    std::mutex mutex_;
    std::condition_variable done_;
    Phase phase_ = Phase::Queued;
    QImage picture_;
};

} // namespace kelvara
