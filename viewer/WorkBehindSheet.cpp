#include "viewer/WorkBehindSheet.h"

#include "platform/runtime/DecodePool.h"
#include "shell/proggWin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace kelvara {

namespace {

int g_sheetDelay = 300;

struct Run {
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    QEventLoop* loop = nullptr; // GUI thread only
};

// Called once the work has ended, or once it is known never to run (the pool dropped it).
void end(const std::shared_ptr<Run>& run)
{
    if (run->ended.exchange(true))
        return;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application,
            [run] {
                if (run->loop)
                    run->loop->quit();
            },
            Qt::QueuedConnection);
    }
}

// Ends the run when the job is let go, run or not.
struct Ending {
    std::shared_ptr<Run> run;
    ~Ending() { end(run); }
};

} // namespace

void setSheetDelay(int milliseconds)
{
    g_sheetDelay = milliseconds;
}

bool workBehindSheet(QWidget* parent, const QString& text, qint64 pixels,
                     const std::function<void(const std::atomic<bool>& stop)>& work)
{
    const auto run = std::make_shared<Run>();
    {
        auto ending = std::make_shared<Ending>();
        ending->run = run;
        DecodePool& pool = DecodePool::shared();
        pool.start(pool.newBatch(), [ending, work, pixels] {
            const DecodePool::Admission admission = DecodePool::admit(pixels);
            if (admission)
                work(ending->run->stop);
            end(ending->run);
        });
    }
    ProgressJob progress;
    QEventLoop loop;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &loop, [&] {
        progress.show(parent);
        progress.setMaximum(0);
        progress.setText(text);
        // The sheet's Stop reaches the job's request first, then the work's flag.
        QObject::connect(proggWin::instance()->PushButton1, &QPushButton::clicked, &loop, [&progress, run] {
            if (progress.stoping())
                run->stop = true;
        });
    });
    later.start(g_sheetDelay);
    run->loop = &loop;
    // The run's end is posted to the event loop, so it cannot slip past before this loop runs.
    loop.exec();
    run->loop = nullptr;
    later.stop();
    progress.close();
    return !run->stop;
}

} // namespace kelvara
