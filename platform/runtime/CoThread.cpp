#include "platform/runtime/CoThread.h"

#include "platform/runtime/FailureGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <exception>

#if defined(BOOST_USE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace ctx = boost::context;

namespace kelvara {

struct CoThreadState {
    CoThread* owner = nullptr; // none once the owner has let go of this run
    CoThread::Body body;
    ctx::fiber fiber;  // the suspended body; empty while it runs and when it has ended
    ctx::fiber caller; // where the running body goes back to when it suspends
    bool running = false;   // started and not yet ended
    bool onStack = false;   // its stack is executing now
    bool cancelled = false; // unwind at the next chance instead of resuming
    int dispatchDepth = 0;  // events being dispatched on its stack
    QTimer resumer;         // a zero timer, so a resume comes after the timers already due
    std::weak_ptr<CoThreadState> self;

    ~CoThreadState();
};

namespace {

// Guard-paged stacks. Under AddressSanitizer a stack's shadow is cleared when it is handed
// out and given back: a body that was unwound leaves its frames' red zones behind, and the
// next stack mapped at the same address would inherit them.
class BodyStack {
public:
    ctx::stack_context allocate()
    {
        ctx::stack_context stack = inner_.allocate();
        clearShadow(stack);
        return stack;
    }
    void deallocate(ctx::stack_context& stack) noexcept
    {
        clearShadow(stack);
        inner_.deallocate(stack);
    }

private:
    static void clearShadow([[maybe_unused]] const ctx::stack_context& stack) noexcept
    {
#if defined(BOOST_USE_ASAN)
        __asan_unpoison_memory_region(static_cast<char*>(stack.sp) - stack.size, stack.size);
#endif
    }
    ctx::protected_fixedsize_stack inner_{CoThread::kStackSize};
};

thread_local CoThreadState* g_current = nullptr;
thread_local int g_paintDepth = 0;
thread_local int g_mainDispatchDepth = 0; // events being dispatched on the main stack

// Makes s the current coroutine while its stack executes.
class OnStack {
public:
    explicit OnStack(CoThreadState* s) : s_(s), previous_(g_current)
    {
        g_current = s;
        s->onStack = true;
    }
    ~OnStack()
    {
        s_->onStack = false;
        g_current = previous_;
    }

private:
    CoThreadState* s_;
    CoThreadState* previous_;
};

void unwindNow(CoThreadState* s)
{
    if (!s->fiber)
        return;
    OnStack scope(s);
    s->fiber = ctx::fiber(); // the fiber's destructor throws forced_unwind into the body
    s->running = false;
}

void resume(const std::shared_ptr<CoThreadState>& s);

void scheduleResume(const std::shared_ptr<CoThreadState>& s, int delayMs = 0)
{
    s->resumer.setInterval(delayMs);
    if (!s->resumer.isSingleShot()) {
        s->resumer.setSingleShot(true);
        std::weak_ptr<CoThreadState> weak = s;
        QObject::connect(&s->resumer, &QTimer::timeout, [weak] {
            if (auto locked = weak.lock())
                resume(locked);
        });
    }
    s->resumer.start();
}

void resume(const std::shared_ptr<CoThreadState>& s)
{
    if (!s->running || s->onStack || !s->fiber)
        return;
    {
        OnStack scope(s.get());
        s->fiber = std::move(s->fiber).resume();
    }
    if (s->cancelled) {
        unwindNow(s.get());
        s->running = false;
        return;
    }
    if (s->fiber)
        return;
    s->running = false;
    if (s->owner)
        emit s->owner->finished();
}

// Back to whoever resumed the body; returns when the body is resumed again.
void suspend(CoThreadState* s)
{
    s->caller = std::move(s->caller).resume();
}

bool canSuspend(const CoThreadState* s)
{
    // Switching stacks inside a catch block or while unwinding would corrupt the
    // exception-handling state that all stacks of this thread share.
    return s && s->dispatchDepth == 0 && !std::current_exception() && std::uncaught_exceptions() == 0;
}

} // namespace

CoThreadState::~CoThreadState()
{
    unwindNow(this);
}

CoThread::CoThread(QObject* owner) : QObject(owner)
{
    // A window closed with deleteLater unwinds its threads before any of it is destroyed.
    if (owner)
        owner->installEventFilter(this);
}

bool CoThread::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::DeferredDelete)
        cancel();
    return false;
}

CoThread::~CoThread()
{
    cancel();
}

void CoThread::setBody(Body body)
{
    body_ = std::move(body);
}

void CoThread::run()
{
    if (body_)
        body_();
}

bool CoThread::isRunning() const
{
    return state_ && state_->running;
}

CoThread* CoThread::current()
{
    return g_current ? g_current->owner : nullptr;
}

void CoThread::cancel()
{
    if (!state_)
        return;
    std::shared_ptr<CoThreadState> s = std::move(state_);
    s->owner = nullptr;
    if (!s->running)
        return;
    s->cancelled = true;
    // On its own stack (a modal dialog of the body is up) the body cannot be unwound from
    // here; the resume frame below keeps the state alive until the body next suspends.
    if (!s->onStack)
        unwindNow(s.get());
}

bool CoThread::Run()
{
    if (isRunning()) {
        if (!restartAllowed_)
            return false;
        cancel();
    }
    stopRequested_ = false;
    auto s = std::make_shared<CoThreadState>();
    s->owner = this;
    s->self = s;
    // The body is copied: the thread object may go while the body is still on its stack.
    s->body = body_ ? body_ : Body([this] { run(); });
    CoThreadState* raw = s.get();
    s->fiber = ctx::fiber(std::allocator_arg, BodyStack(),
                          [raw](ctx::fiber&& caller) {
                              raw->caller = std::move(caller);
                              guarded("cooperative thread", raw->body);
                              return std::move(raw->caller);
                          });
    s->running = true;
    state_ = s;
    scheduleResume(s);
    emit started();
    return true;
}

void turn()
{
    turn(0);
}

void turn(int waitMs)
{
    CoThreadState* s = g_current;
    if (canSuspend(s)) {
        // A cancelled body is not rescheduled: the resume frame below unwinds it instead.
        if (!s->cancelled)
            scheduleResume(s->self.lock(), waitMs);
        suspend(s);
        return;
    }
    if (std::uncaught_exceptions() > 0)
        return;
    // Inside a paint event the loop must not run (a nested paint, a closed window).
    if (g_paintDepth > 0)
        return;
    if (waitMs <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop wait;
    QTimer::singleShot(waitMs, &wait, &QEventLoop::quit);
    wait.exec();
}

void Wakeup::Waker::operator()() const
{
    flags_->woken = true;
    // One delivery on its way is enough: it finds the flag set.
    if (flags_->posted.exchange(true))
        return;
    sender_.post([flags = flags_, owner = owner_] {
        flags->posted = false;
        owner->woken();
    });
}

Wakeup::Wakeup()
{
    waker_.flags_ = std::make_shared<Waker::Flags>();
    waker_.sender_ = mailbox_.sender();
    waker_.owner_ = this;
}

Wakeup::~Wakeup() = default;

void Wakeup::woken()
{
    if (auto body = waitingBody_.lock()) {
        if (body->running && !body->onStack && !body->cancelled)
            scheduleResume(body);
    }
    if (waitingLoop_)
        waitingLoop_->quit();
}

void Wakeup::wait(int waitMs)
{
    if (waker_.flags_->woken.exchange(false))
        return;
    CoThreadState* s = g_current;
    if (canSuspend(s)) {
        waitingBody_ = s->self;
        struct Clear {
            Wakeup* w;
            ~Clear() { w->waitingBody_.reset(); }
        } clear{this};
        turn(waitMs);
    } else if (std::uncaught_exceptions() == 0 && g_paintDepth == 0) {
        QEventLoop loop;
        waitingLoop_ = &loop;
        QTimer::singleShot(std::max(0, waitMs), &loop, &QEventLoop::quit);
        loop.exec();
        waitingLoop_ = nullptr;
    }
    waker_.flags_->woken = false;
}

bool turnSuspends()
{
    return canSuspend(g_current);
}

RunPlace runPlace()
{
    CoThreadState* s = g_current;
    return s ? RunPlace{s, s->dispatchDepth} : RunPlace{nullptr, g_mainDispatchDepth};
}

void leaveIfCancelled()
{
    CoThreadState* s = g_current;
    if (s && s->cancelled && canSuspend(s))
        suspend(s);
}

namespace detail {

DispatchScope::DispatchScope(bool paint) : coroutine_(g_current), paint_(paint)
{
    if (coroutine_)
        ++coroutine_->dispatchDepth;
    else
        ++g_mainDispatchDepth;
    if (paint_)
        ++g_paintDepth;
}

DispatchScope::~DispatchScope()
{
    if (coroutine_)
        --coroutine_->dispatchDepth;
    else
        --g_mainDispatchDepth;
    if (paint_)
        --g_paintDepth;
}

} // namespace detail

} // namespace kelvara
