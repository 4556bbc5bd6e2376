#include "viewer/FullDecode.h"

#include "common/Injected.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/DecodePool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace kelvara {

namespace {

Injected<FullDecode::Runner>& runner()
{
    static Injected<FullDecode::Runner> installed([](std::function<void()> job) {
        DecodePool& pool = DecodePool::shared();
        pool.start(pool.newBatch(), std::move(job));
    });
    return installed;
}

// Hands a job to the runner once a widget has painted for the first time, after the paint
// is through; a widget never painted (a window that is not exposed) gets it after a second.
// The job goes with the widget when that goes first.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* widget, std::function<void()> job) : QObject(widget), job_(std::move(job))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(kLongestWaitMs, this, [this] { handOver(); });
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [this] { handOver(); }, Qt::QueuedConnection);
        return false;
    }

private:
    static constexpr int kLongestWaitMs = 1000;

    void handOver()
    {
        if (!job_)
            return;
        runner().get()(std::exchange(job_, nullptr));
        deleteLater();
    }

    std::function<void()> job_;
};

} // namespace

void FullDecode::setRunner(Runner given)
{
    runner().set(std::move(given));
}

FullDecode::FullDecode(const QString& file, qint64 pixels, Landing landing)
    : file_(file), pixels_(pixels), landing_(std::move(landing))
{
}

std::shared_ptr<FullDecode> FullDecode::start(const QString& file, qint64 pixels, Landing landing, QWidget* shown)
{
    std::shared_ptr<FullDecode> decode(new FullDecode(file, pixels, std::move(landing)));
    std::function<void()> job = [decode] { decode->runOnWorker(); };
    if (shown)
        new AfterFirstPaint(shown, std::move(job));
    else
        runner().get()(std::move(job));
    return decode;
}

bool FullDecode::claim()
{
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Queued)
        return false;
    phase_ = Phase::Running;
    return true;
}

QImage FullDecode::decode() const
{
    PictureImporter importer(file_);
    return importer.makePicture();
}

void FullDecode::finish(QImage picture)
{
    {
        std::lock_guard lock(mutex_);
        picture_ = std::move(picture);
        phase_ = Phase::Done;
    }
    done_.notify_all();
}

void FullDecode::runOnWorker()
{
    if (!claim())
        return;
    DecodePool::Admission admission = DecodePool::admit(pixels_);
    if (!admission) {
        // Refused (the program is ending): whoever needs the picture makes it.
        {
            std::lock_guard lock(mutex_);
            phase_ = Phase::Queued;
        }
        done_.notify_all();
        return;
    }
    finish(decode());
    admission = DecodePool::Admission();
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [self = shared_from_this()] { self->land(); }, Qt::QueuedConnection);
    }
}

void FullDecode::land()
{
    if (!landing_)
        return;
    // The landing may let its viewer go, and this with it.
    const std::shared_ptr<FullDecode> keep = shared_from_this();
    for (;;) {
        if (claim()) {
            finish(decode());
            break;
        }
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return phase_ != Phase::Running; });
        if (phase_ == Phase::Done)
            break;
    }
    QImage picture;
    {
        std::lock_guard lock(mutex_);
        picture = std::move(picture_);
        picture_ = QImage();
    }
    // Taken before it is called: a landing that opens a dialog must not land twice.
    Landing landing = std::exchange(landing_, nullptr);
    if (landing)
        landing(picture);
}

} // namespace kelvara
