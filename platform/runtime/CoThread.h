#pragma once

#include "platform/runtime/Mailbox.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QEventLoop;

namespace kelvara {

struct CoThreadState;

// A cooperative thread: a stackful coroutine resumed from the Qt event loop on the GUI
// thread. Its body runs until it calls turn(), which lets the event loop make one pass and
// then resumes the body; so the body may touch widgets and nothing needs a lock.
//
// Run() only schedules the first resume. A window that owns threads unwinds them before it
// goes: automatically when it is deleted through deleteLater (WA_DeleteOnClose), and by
// calling cancel() first in its destructor otherwise. Destroying the thread (or cancel()) unwinds a
// suspended body at once, running its destructors; a body that is inside a modal dialog
// of its own is unwound as soon as that dialog returns control to it.
class CoThread : public QObject {
    Q_OBJECT
public:
    using Body = std::function<void()>;

    explicit CoThread(QObject* owner = nullptr);
    ~CoThread() override;

    // The body run by each Run(); a subclass may override run() instead.
    void setBody(Body body);

    // Schedules the body; answers false (and does nothing) while a run is under way,
    // unless the owner allowed restarting, in which case the running body is unwound first.
    bool Run();
    void setRestartAllowed(bool allowed) { restartAllowed_ = allowed; }

    bool isRunning() const;

    // A stop request the body polls; cleared by each new Run().
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // Unwinds the body now when it is suspended; when it is running (inside a nested event
    // loop on its own stack) it is unwound at its next turn.
    void cancel();

    // The coroutine whose stack is executing, or none on the main stack.
    static CoThread* current();

    // Stack size of each body (guard page below).
    static constexpr std::size_t kStackSize = 8 * 1024 * 1024;

signals:
    void started();
    void finished();

protected:
    virtual void run();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct CoThreadState;
    Body body_;
    std::shared_ptr<CoThreadState> state_;
    bool restartAllowed_ = false;
    bool stopRequested_ = false;
};

// One turn of the event loop. Inside a coroutine body it suspends the body until the loop
// has made a pass. Elsewhere, and where suspending is unsafe (inside a nested event loop the
// body opened, a catch block, stack unwinding), it processes pending events instead; inside
// a paint event it does nothing.
void turn();
// The same, but the body is resumed no sooner than waitMs milliseconds later: for a body that
// waits for work done elsewhere without keeping the loop busy.
void turn(int waitMs);

// A body waiting for work done on other threads: the workers wake it when a result is there,
// instead of the body looking every few milliseconds.
//
//     Wakeup results;
//     pool.start(batch, [waker = results.waker()] { ...; waker(); });
//     while (!ready()) results.wait(100);
class Wakeup {
public:
    class Waker {
    public:
        // Any thread, as often as one likes, also after the Wakeup has gone.
        void operator()() const;

    private:
        friend class Wakeup;
        struct Flags {
            std::atomic<bool> woken{false};
            std::atomic<bool> posted{false};
        };
        std::shared_ptr<Flags> flags_;
        Mailbox::Sender sender_;
        Wakeup* owner_ = nullptr; // touched on the GUI thread only, while the mailbox is open
    };

    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    Waker waker() const { return waker_; }

    // On the GUI thread: returns once woken since the last wait, or after waitMs at the
    // latest, the event loop running meanwhile. Inside a body it suspends the body like
    // turn(waitMs); elsewhere it runs the event loop.
    void wait(int waitMs);

private:
    void woken();
    QObject anchor_;
    Mailbox mailbox_{&anchor_};
    Waker waker_;
    std::weak_ptr<CoThreadState> waitingBody_;
    QEventLoop* waitingLoop_ = nullptr;
};

// Whether turn() here suspends a coroutine's body, so that the loop it was resumed from (a
// dialog's, maybe) goes on meanwhile.
bool turnSuspends();

// Where code runs: on which stack (a coroutine's, or the main one) and inside how many events
// dispatched on that stack. What a handler calls directly runs at its place; an event handled
// in a nested loop meanwhile (a turn, a dialog's loop) runs at another, as another action.
struct RunPlace {
    const void* stack = nullptr; // none: the main stack
    int depth = 0;
    bool operator==(const RunPlace&) const = default;
};
RunPlace runPlace();

// After a modal dialog returns on a coroutine's stack: when that coroutine was cancelled
// meanwhile, leave the body now instead of letting it touch its closed window.
void leaveIfCancelled();

namespace detail {
// Bookkeeping for KelvaraApplication::notify.
struct DispatchScope {
    DispatchScope(bool paint);
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    CoThreadState* coroutine_;
    bool paint_;
};
} // namespace detail

} // namespace kelvara
