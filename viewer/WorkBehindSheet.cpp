#include "viewer/WorkBehindSheet.h"

#include "common/Injected.h"
#include "shell/proggWin.h"

#include <QCoreApplication>
#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <thread>

namespace kelvara {

namespace {

Injected<int> g_sheetDelay(300);

struct Run {
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    QEventLoop* loop = nullptr; // GUI thread only
};

// Called once the work has ended.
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

// Holds back the user's input to a window while its work runs: until the sheet shows, nothing
// else blocks it, and a second command would start while the first one is under way.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window) : window_(window)
    {
        if (window_)
            qApp->installEventFilter(this);
    }
    ~InputHold() override
    {
        if (window_)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Close: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || !window_ || widget->window() != window_)
                return false;
            // A close event counts as agreed to unless it is turned down.
            event->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

void setSheetDelay(int milliseconds)
{
    g_sheetDelay.set(milliseconds);
}

bool workBehindSheet(QWidget* parent, const QString& text, const std::function<void(const std::atomic<bool>& stop)>& work)
{
    // A thread of its own, not the decoding pool: the user waits for this, and the pool may
    // hold a folder's worth of thumbnails queued. It is joined before the answer.
    const auto run = std::make_shared<Run>();
    std::thread worker([run, &work] {
        // Nothing may leave the thread: work that fails (out of memory) has left its result
        // unset, which its caller reports.
        try {
            work(run->stop);
        } catch (...) {
        }
        end(run);
    });
    const InputHold hold(parent ? parent->window() : nullptr);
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
    later.start(g_sheetDelay.get());
    run->loop = &loop;
    // The run's end is posted to the event loop, so it cannot slip past before this loop runs.
    loop.exec();
    run->loop = nullptr;
    worker.join();
    later.stop();
    progress.close();
    return !run->stop;
}

} // namespace kelvara
