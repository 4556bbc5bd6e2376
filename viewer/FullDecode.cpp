#include "viewer/FullDecode.h"

#include "common/Injected.h"
#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/DecodePool.h"
#include "shell/WorkBehindSheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <new>
#include <utility>

namespace kelvara {

namespace {

Injected<FullDecode::Runner>& runner()
{
    static Injected<FullDecode::Runner> installed([](std::function<void()> job) {
        // The picture the user opened: ahead of a run's decodes.
        DecodePool& pool = DecodePool::shared();
        pool.start(pool.newBatch(DecodePool::Precedence::User), std::move(job));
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

FullDecode::FullDecode(std::shared_ptr<QFile> file, qint64 pixels, int fit, Landing landing, QWidget* shown,
                       Check unchanged)
    : file_(std::move(file)), sheetParent_(shown ? shown->window() : nullptr), pixels_(pixels), fit_(fit),
      unchanged_(std::move(unchanged)), landing_(std::move(landing))
{
}

std::shared_ptr<FullDecode> FullDecode::start(std::shared_ptr<QFile> file, qint64 pixels, int fit, Landing landing,
                                              QWidget* shown, Check unchanged)
{
    std::shared_ptr<FullDecode> decode(
        new FullDecode(std::move(file), pixels, fit, std::move(landing), shown, std::move(unchanged)));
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

QImage FullDecode::decode()
{
    // The open file by its descriptor: the name it had may be gone or another file's by now.
    PictureImporter importer(QStringLiteral("/proc/self/fd/%1").arg(file_->handle()));
    QImage whole;
    // Only the thread that claimed the decode writes these, before finish() publishes them.
    try {
        whole = importer.makePicture();
        // Asked after the decode, failed or not: a file rewritten under it may read as damaged.
        if (unchanged_ && !unchanged_()) {
            changed_ = true;
            shown_ = QImage();
            return QImage();
        }
        // Scaled where Qt keeps it to one thread of its pool, which the window's paints share.
        runInQtsPool([&] { shown_ = whole.isNull() || fit_ <= 0 ? whole : PictureScaler::RatioScaleInPixels(whole, fit_); });
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        whole = QImage();
        shown_ = QImage();
    }
    return whole;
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

bool FullDecode::makeOrAwait(const std::atomic<bool>& stop)
{
    for (;;) {
        if (claim()) {
            finish(decode());
            return true;
        }
        std::unique_lock lock(mutex_);
        // Looked at now and then, as Stop comes as a flag, not through this wait.
        done_.wait_for(lock, std::chrono::milliseconds(50), [this] { return phase_ != Phase::Running; });
        if (phase_ == Phase::Done)
            return true;
        if (stop)
            return false;
    }
}

void FullDecode::land()
{
    if (!landing_)
        return;
    // The landing may let its viewer go, and this with it.
    const std::shared_ptr<FullDecode> keep = shared_from_this();
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        done = phase_ == Phase::Done;
    }
    if (!done) {
        SheetWork sheet;
        {
            // A decode under way holds its pixels already; one made here asks for them.
            std::lock_guard lock(mutex_);
            sheet.pixels = phase_ == Phase::Queued ? pixels_ : 0;
        }
        bool made = false;
        workBehindSheet(sheetParent_, sheet, [&](const std::atomic<bool>& stop) { made = makeOrAwait(stop); });
        if (!made || !landing_)
            return;
    }
    QImage picture;
    QImage shown;
    {
        std::lock_guard lock(mutex_);
        picture = std::exchange(picture_, QImage());
        shown = std::exchange(shown_, QImage());
    }
    // Taken before it is called: a landing that opens a dialog must not land twice.
    Landing landing = std::exchange(landing_, nullptr);
    if (landing)
        landing(picture, shown);
}

} // namespace kelvara
