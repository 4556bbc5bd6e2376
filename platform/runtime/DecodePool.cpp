#include "platform/runtime/DecodePool.h"

#include "platform/runtime/MachineMemory.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvara {

namespace {

// The pool and batch of the job running on this thread, for admit().
struct CurrentJob {
    DecodePool* pool = nullptr;
    std::shared_ptr<DecodePool::Batch> batch;
};
thread_local CurrentJob t_current;

} // namespace

DecodePool::Admission::Admission(Admission&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), pixels_(std::exchange(other.pixels_, 0)),
      admitted_(std::exchange(other.admitted_, false))
{
}

DecodePool::Admission& DecodePool::Admission::operator=(Admission&& other) noexcept
{
    if (this != &other) {
        if (pool_)
            pool_->release(pixels_);
        pool_ = std::exchange(other.pool_, nullptr);
        pixels_ = std::exchange(other.pixels_, 0);
        admitted_ = std::exchange(other.admitted_, false);
    }
    return *this;
}

DecodePool::Admission::~Admission()
{
    if (pool_)
        pool_->release(pixels_);
}

DecodePool::DecodePool(int threads, qint64 budgetPixels, Priority priority)
    : budget_(std::max<qint64>(1, budgetPixels)), priority_(priority)
{
    startThreads(threads);
}

DecodePool::DecodePool(int threads, DecodePool& budgetOf, Priority priority)
    : budget_(budgetOf.budget_), priority_(priority), budgetOf_(&budgetOf)
{
    startThreads(threads);
}

void DecodePool::startThreads(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this] { work(Precedence::User); });
        threads_.emplace_back([this] { work(Precedence::Run); });
    }
}

DecodePool::~DecodePool()
{
    shutdown(std::chrono::hours(24 * 365));
    {
        std::lock_guard lock(mutex_);
        exiting_ = true;
    }
    userLane_.jobsChanged.notify_all();
    runLane_.jobsChanged.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

DecodePool& DecodePool::shared()
{
    // Never destroyed: a worker stuck in a read must not hold up the end of the process.
    static DecodePool* pool = new DecodePool(QThread::idealThreadCount(), kDefaultBudget);
    return *pool;
}

DecodePool& DecodePool::awaited()
{
    // Never destroyed, as the program pool is not. Two threads: work behind a sheet runs
    // one at a time per window, and a second window's need not wait for the first's.
    static DecodePool* pool = new DecodePool(2, shared(), Priority::Usual);
    return *pool;
}

void DecodePool::start(const std::shared_ptr<Batch>& batch, std::function<void()> job)
{
    Lane& taking = lane(batch->precedence);
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || batch->dropped)
            return;
        taking.queue.push_back({batch, std::move(job)});
    }
    taking.jobsChanged.notify_one();
}

namespace {

// Whose work the calling thread does: outside a job, nobody's in particular.
DecodePool::Precedence callersPrecedence()
{
    return t_current.batch ? t_current.batch->precedence : DecodePool::Precedence::Run;
}

// The tasks of one spread(), taken in turn by whoever comes first; held by the helpers' jobs,
// which may start after spread() returned and then find nothing left.
struct Spread {
    const std::function<void(int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    std::exception_ptr failure;

    void run()
    {
        for (;;) {
            const int index = next.fetch_add(1);
            if (index >= count)
                return;
            std::exception_ptr failed;
            try {
                (*task)(index);
            } catch (...) {
                failed = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (failed && !failure)
                failure = failed;
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

void DecodePool::spread(int count, const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    auto shared = std::make_shared<Spread>();
    shared->task = &task;
    shared->count = count;
    // Helpers only for the threads idle now: one queued behind other jobs would only find
    // the tasks done.
    const Precedence precedence = callersPrecedence();
    const std::shared_ptr<Batch> helpers = newBatch(precedence);
    for (int i = 0; i < std::min(count - 1, idleThreads(precedence)); ++i)
        start(helpers, [shared] { shared->run(); });
    shared->run();
    drop(helpers);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == count; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

int DecodePool::idleThreads()
{
    return idleThreads(callersPrecedence());
}

int DecodePool::idleThreads(Precedence precedence)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return 0;
    const Lane& counted = lane(precedence);
    return std::max(0, threadCount() - counted.running - int(counted.queue.size()));
}

void DecodePool::drop(const std::shared_ptr<Batch>& batch)
{
    if (!batch)
        return;
    {
        std::lock_guard lock(mutex_);
        batch->dropped = true;
        std::erase_if(lane(batch->precedence).queue, [&](const Queued& queued) { return queued.batch == batch; });
    }
    budgetOf_->wakeWaiters();
    idle_.notify_all();
}

void DecodePool::waitForDone()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        return userLane_.queue.empty() && runLane_.queue.empty() && userLane_.running + runLane_.running == 0;
    });
}

bool DecodePool::shutdown(std::chrono::milliseconds grace)
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    userLane_.queue.clear();
    runLane_.queue.clear();
    userLane_.jobsChanged.notify_all();
    runLane_.jobsChanged.notify_all();
    lock.unlock();
    budgetOf_->wakeWaiters();
    lock.lock();
    return idle_.wait_for(lock, grace, [this] { return userLane_.running + runLane_.running == 0; });
}

void DecodePool::work(Precedence precedence)
{
    // One thread a core leaves the GUI thread sharing a core with a decoder: a lower priority
    // lets it answer input at once. On Linux the nice value is per thread; it is set from the
    // window's thread (the process's first), not inherited from whichever thread made the pool.
    const int below = (priority_ == Priority::BelowGui ? kBelowGuiNice : 0) + (precedence == Precedence::Run ? kRunNice : 0);
    errno = 0;
    const int window = ::getpriority(PRIO_PROCESS, ::getpid());
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, ::gettid(), std::min(19, window + below));
    // A run's threads also take the idle class. A nice value only shares out a core: a thread
    // that wakes (the window's, the X server's, a viewer's decoder) finds every core busy with
    // a run's decoder and waits on its own core's queue, where the idle class counts as a free
    // core to the scheduler, so the waking thread is placed on one and runs at once. The nice
    // value stays for a kernel that refuses the class. Threads a run's job starts inherit it.
    if (precedence == Precedence::Run) {
        const sched_param none{};
        ::sched_setscheduler(::gettid(), SCHED_IDLE, &none);
    }
    Lane& taking = lane(precedence);
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex_);
            // After a shutdown the threads stay asleep here rather than end: a thread ending
            // runs Qt's per-thread clean-up, which races the end of the process.
            taking.jobsChanged.wait(lock, [&] { return exiting_ || (!stopping_ && !taking.queue.empty()); });
            if (exiting_)
                return;
            next = std::move(taking.queue.front());
            taking.queue.pop_front();
            ++taking.running;
        }
        t_current = {this, next.batch};
        try {
            next.job();
        } catch (const std::exception& failure) {
            // Jobs report their own failures; this only keeps the thread alive.
            std::fprintf(stderr, "kelvara: a decoding job failed: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "kelvara: a decoding job failed\n");
        }
        t_current = {};
        {
            std::lock_guard lock(mutex_);
            --taking.running;
        }
        idle_.notify_all();
    }
}

DecodePool::Admission DecodePool::admit(qint64 pixels)
{
    if (!t_current.pool) {
        Admission free;
        free.admitted_ = true;
        return free;
    }
    DecodePool* pool = t_current.pool;
    return pool->budgetOf_->wait(t_current.batch, pixels, pool->stopping_);
}

void DecodePool::wakeWaiters()
{
    // Under the lock, so that a waiter between its test and its sleep does not miss it.
    { std::lock_guard lock(mutex_); }
    budgetChanged_.notify_all();
}

int DecodePool::waitingAdmissions()
{
    std::lock_guard lock(mutex_);
    return int(waitingUser_.size() + waitingRun_.size());
}

DecodePool::Admission DecodePool::wait(const std::shared_ptr<Batch>& batch, qint64 pixels,
                                       const std::atomic<bool>& jobsPoolStopping)
{
    Admission admission;
    pixels = std::max<qint64>(0, pixels);
    const bool user = batch->precedence == Precedence::User;
    std::unique_lock lock(mutex_);
    std::deque<quint64>& line = user ? waitingUser_ : waitingRun_;
    const quint64 ticket = nextTicket_++;
    line.push_back(ticket);
    // First come, first served within each line: a big picture waiting for room is not
    // overtaken for ever by small ones. A run takes nothing while the user waits.
    budgetChanged_.wait(lock, [&] {
        if (stopping_ || jobsPoolStopping || batch->dropped)
            return true;
        if (line.front() != ticket || (!user && !waitingUser_.empty()))
            return false;
        if (inFlight_ == 0)
            return true;
        if (user)
            return inFlight_ + pixels <= std::max(budget_, pixelsForPictures(inFlight_));
        // A run's budget is a most, never more than the machine (or the program's control
        // group) has room for now.
        return inFlight_ + pixels <= budget_ && inFlight_ + pixels <= pixelsForPictures(inFlight_);
    });
    std::erase(line, ticket);
    if (!stopping_ && !jobsPoolStopping && !batch->dropped) {
        inFlight_ += pixels;
        peak_ = std::max<qint64>(peak_, inFlight_);
        ++admissions_;
        admission.pool_ = this;
        admission.pixels_ = pixels;
        admission.admitted_ = true;
    }
    lock.unlock();
    // The next in line may fit as well.
    budgetChanged_.notify_all();
    return admission;
}

void DecodePool::release(qint64 pixels)
{
    {
        std::lock_guard lock(mutex_);
        inFlight_ -= pixels;
    }
    budgetChanged_.notify_all();
}

} // namespace kelvara
