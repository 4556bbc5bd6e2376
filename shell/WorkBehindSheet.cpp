#include "shell/WorkBehindSheet.h"

#include "common/Injected.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/ModalUi.h"
#include "shell/proggWin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvara {

namespace {

Injected<int> g_sheetDelay(300);

Injected<SheetWorkRunner>& runner()
{
    static Injected<SheetWorkRunner> installed([](std::function<void()> job) {
        DecodePool& pool = DecodePool::awaited();
        pool.start(pool.newBatch(DecodePool::Precedence::User), std::move(job));
    });
    return installed;
}

int g_underWay = 0; // GUI thread only
// The windows whose work is under way, once for each run (GUI thread only).
std::vector<QPointer<QWidget>>& busyWindows()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}
std::vector<std::function<void()>>& waitingForTheEnd()
{
    static std::vector<std::function<void()>> waiting;
    return waiting;
}

struct Run {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    QEventLoop* loop = nullptr; // GUI thread only
    ProgressJob* progress = nullptr; // GUI thread only
};

// Called once the work has ended, on its thread.
void end(const std::shared_ptr<Run>& run)
{
    {
        std::lock_guard lock(run->mutex);
        run->ended = true;
    }
    run->endedChanged.notify_all();
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application,
            [run] {
                // The sheet goes with its work, also when a later run's loop still holds
                // this one's below it.
                if (run->progress)
                    run->progress->close();
                if (run->loop)
                    run->loop->quit();
            },
            Qt::QueuedConnection);
    }
}

WorkMenus& workMenus()
{
    static WorkMenus menus;
    return menus;
}

void tellTheMenus()
{
    if (workMenus().changed)
        workMenus().changed();
}

// `window` is `busy` or one of its sheets and dialogs.
bool belongsTo(const QWidget* window, const QWidget* busy)
{
    for (; window; window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (window == busy)
            return true;
    }
    return false;
}

bool isModifier(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_CapsLock;
}

// Holds back the user's input to a window while its work runs: until the sheet shows, nothing
// else blocks it, and a second command would start while the first one is under way. The
// window counts as busy meanwhile, which the menu commands heed.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window) : window_(window), holding_(window != nullptr)
    {
        if (!holding_)
            return;
        busyWindows().push_back(window_);
        qApp->installEventFilter(this);
        tellTheMenus();
    }
    ~InputHold() override
    {
        if (!holding_)
            return;
        qApp->removeEventFilter(this);
        // A window gone meanwhile left a null entry, which goes the same way.
        auto& busy = busyWindows();
        const auto at = std::find(busy.begin(), busy.end(), window_);
        if (at != busy.end())
            busy.erase(at);
        tellTheMenus();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::Wheel && type != QEvent::Close)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !window_)
            return false;
        const bool own = widget->window() == window_;
        // The sheet (or a dialog on the window) keeps its own keys and clicks: Stop.
        const bool sheet = !own && belongsTo(widget->window(), window_);
        if (!own && !sheet)
            return false;
        switch (type) {
        case QEvent::ShortcutOverride:
            // Taken here, the key fires no shortcut (a menu item's, the window's own) and
            // comes as a key press, decided on below whether the sheet has the keys or not.
            event->accept();
            return true;
        case QEvent::KeyPress:
            return keyPressed(*static_cast<QKeyEvent*>(event), own);
        case QEvent::MouseButtonPress:
            if (!own)
                return false;
            modalUi().beep();
            return true;
        case QEvent::Close:
            if (!own)
                return false;
            // The user's close, from the window's frame, says it went unheard.
            if (event->spontaneous())
                modalUi().beep();
            // A close event counts as agreed to unless it is turned down.
            event->ignore();
            return true;
        default:
            return own;
        }
    }

private:
    bool keyPressed(const QKeyEvent& key, bool own)
    {
        if (isModifier(key.key()))
            return own;
        // A command key runs the application's command it names (the busy window's own items
        // are off): the same at the first moment of the work as once the sheet has the keys.
        const bool command = key.modifiers().testFlag(Qt::ControlModifier);
        if (command && workMenus().command && workMenus().command(key))
            return true;
        // Other keys typed on the sheet are its own (Escape is Stop).
        if (!own && !command)
            return false;
        if (!key.isAutoRepeat())
            modalUi().beep();
        return true;
    }

    QPointer<QWidget> window_;
    const bool holding_;
};

// Ticks of the program's clock the work may take before the sheet shows.
std::int64_t delayTicks()
{
    return (std::int64_t(g_sheetDelay.get()) * 60 + 999) / 1000;
}

} // namespace

void setSheetDelay(int milliseconds)
{
    g_sheetDelay.set(milliseconds);
}

void setWorkMenus(WorkMenus menus)
{
    workMenus() = std::move(menus);
}

void setSheetWorkRunner(SheetWorkRunner given)
{
    runner().set(std::move(given));
}

bool workUnderWay()
{
    return g_underWay > 0;
}

bool workUnderWayOn(const QWidget* widget)
{
    const auto& busy = busyWindows();
    for (const QWidget* window = widget ? widget->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (std::any_of(busy.begin(), busy.end(), [window](const QPointer<QWidget>& at) { return at == window; }))
            return true;
    }
    return false;
}

void whenWorkEnds(std::function<void()> then)
{
    if (!workUnderWay()) {
        QTimer::singleShot(0, qApp, std::move(then));
        return;
    }
    waitingForTheEnd().push_back(std::move(then));
}

bool workBehindSheet(QWidget* parent, const QString& text, const std::function<void(const std::atomic<bool>& stop)>& work)
{
    SheetWork sheet;
    sheet.text = text;
    return workBehindSheet(parent, sheet, work);
}

bool workBehindSheet(QWidget* parent, const SheetWork& sheet, const std::function<void(const std::atomic<bool>& stop)>& work)
{
    const auto run = std::make_shared<Run>();
    const qint64 pixels = sheet.pixels;
    // The job may outlive this call only as far as its end: it is awaited below.
    runner().get()([run, &work, pixels] {
        // Nothing may leave the thread: work that fails (out of memory) has left its result
        // unset, which its caller reports.
        try {
            const DecodePool::Admission admission = DecodePool::admit(pixels);
            if (admission)
                work(run->stop);
        } catch (...) {
        }
        end(run);
    });
    ++g_underWay;
    const InputHold hold(parent ? parent->window() : nullptr);
    ProgressJob progress;
    run->progress = &progress;
    QEventLoop loop;
    QTimer later;
    later.setSingleShot(true);
    QTimer bar;
    const std::int64_t since = clock().ticks();
    auto showSheet = [&] {
        progress.show(parent);
        progress.setMaximum(sheet.maximum);
        progress.setText(sheet.text);
        if (sheet.value) {
            progress.setValue(sheet.value->load());
            bar.start(1000 / proggWin::kPaintsPerSecond);
        }
        // The sheet's Stop reaches its job's request first, then the work's flag.
        QObject::connect(progress.sheet()->PushButton1, &QPushButton::clicked, &loop, [&progress, run] {
            if (progress.stoping())
                run->stop = true;
        });
    };
    QObject::connect(&bar, &QTimer::timeout, &loop, [&] { progress.setValue(sheet.value->load()); });
    QObject::connect(&later, &QTimer::timeout, &loop, [&] {
        // Timed on the program's clock, which tests hold: a timer that fires early (or a
        // clock that stands) only looks again.
        const std::int64_t left = delayTicks() - (clock().ticks() - since);
        if (left > 0) {
            later.start(int(left * 1000 / 60) + 1);
            return;
        }
        showSheet();
    });
    if (sheet.showAtOnce || g_sheetDelay.get() <= 0)
        showSheet();
    else
        later.start(g_sheetDelay.get());
    run->loop = &loop;
    // The run's end is posted to the event loop, so it cannot slip past before this loop runs.
    loop.exec();
    run->loop = nullptr;
    {
        std::unique_lock lock(run->mutex);
        run->endedChanged.wait(lock, [&] { return run->ended; });
    }
    run->progress = nullptr;
    later.stop();
    bar.stop();
    progress.close();
    if (--g_underWay == 0) {
        for (std::function<void()>& then : std::exchange(waitingForTheEnd(), {}))
            QTimer::singleShot(0, qApp, std::move(then));
    }
    return !run->stop;
}

} // namespace kelvara
