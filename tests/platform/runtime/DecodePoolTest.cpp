#include "platform/runtime/DecodePool.h"

#include "platform/runtime/MachineMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kelvara;

namespace {

// A gate that jobs wait at until the test opens it.
class Latch {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A decoder that records how many pixels are held at each admission. An admitted job holds
// its pixels until every job has asked for its own, so a pool that admitted too much would
// show it in the record; with `together` given, also until that many have been admitted at
// once (or a minute has passed, so that a pool admitting too few fails rather than hangs): a
// job admitted late on a busy machine would otherwise find the first ones gone.
class RecordingDecoder {
public:
    explicit RecordingDecoder(int jobs, int together = 0) : jobs_(jobs), together_(together) {}

    void decode(qint64 pixels)
    {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.notify_all();
        lock.unlock();
        const DecodePool::Admission admitted = DecodePool::admit(pixels);
        lock.lock();
        inFlight_ += pixels;
        ++holders_;
        peak_ = std::max(peak_, holders_);
        records_.push_back({inFlight_, holders_});
        changed_.notify_all();
        changed_.wait(lock, [this] { return asked_ == jobs_; });
        if (together_ > 0)
            changed_.wait_for(lock, std::chrono::minutes(1), [this] { return peak_ >= together_; });
        inFlight_ -= pixels;
        --holders_;
        ++done_;
        changed_.notify_all();
    }
    struct Record {
        qint64 inFlight;
        int holders;
    };
    std::vector<Record> records()
    {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const int jobs_;
    const int together_;
    int peak_ = 0;
    int asked_ = 0;
    int done_ = 0;
    qint64 inFlight_ = 0;
    int holders_ = 0;
    std::vector<Record> records_;
};

// A machine with `pixels` of the pool's 4-byte pixels available, for the test's length.
class MachineWith {
public:
    explicit MachineWith(qint64 pixels) { setMemorySource([pixels] { return pixels * 4; }); }
    ~MachineWith() { setMemorySource({}); }
};

// A job that asks for its pixels, says what it got, and holds them until let go.
struct Asker {
    std::promise<bool> admitted;
    std::shared_future<bool> got = admitted.get_future().share();
    Latch letGo;

    std::function<void()> job(qint64 pixels, std::vector<std::string>* order = nullptr, std::mutex* orderMutex = nullptr,
                              std::string name = {})
    {
        return [this, pixels, order, orderMutex, name] {
            const DecodePool::Admission admission = DecodePool::admit(pixels);
            if (order) {
                std::lock_guard lock(*orderMutex);
                order->push_back(name);
            }
            admitted.set_value(bool(admission));
            letGo.wait();
        };
    }
    bool admittedYet() { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Long enough that only a pool that never admits it fails.
    bool admittedSoon() { return got.wait_for(std::chrono::minutes(1)) == std::future_status::ready && got.get(); }
};

void waitUntilWaiting(DecodePool& pool, int admissions)
{
    while (pool.waitingAdmissions() < admissions)
        std::this_thread::yield();
}

int niceOf(pid_t thread)
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    return errno == 0 ? nice : -100;
}

// A thread's priority as the scheduler holds it: its class and its nice value.
struct Scheduling {
    int policy = -1;
    int nice = -100;
    bool operator==(const Scheduling&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Scheduling& scheduling)
{
    return out << (scheduling.policy == SCHED_IDLE ? "idle class" : scheduling.policy == SCHED_OTHER ? "normal class" : "other class")
               << ", nice " << scheduling.nice;
}

Scheduling schedulingOf(pid_t thread)
{
    return {::sched_getscheduler(thread), niceOf(thread)};
}

Scheduling normalClass(int nice)
{
    return {SCHED_OTHER, nice};
}

Scheduling idleClass(int nice)
{
    return {SCHED_IDLE, nice};
}

// How the thread that runs a job of `precedence` is scheduled, read while the job runs.
Scheduling schedulingOfAJob(DecodePool& pool, DecodePool::Precedence precedence)
{
    std::promise<pid_t> running;
    Latch done;
    pool.start(pool.newBatch(precedence), [&] {
        running.set_value(::gettid());
        done.wait();
    });
    std::future<pid_t> thread = running.get_future();
    const Scheduling scheduling =
        thread.wait_for(std::chrono::minutes(1)) == std::future_status::ready ? schedulingOf(thread.get()) : Scheduling{};
    done.open();
    pool.waitForDone();
    return scheduling;
}

// For its lifetime the process may lower a thread's priority but not raise it again, as an
// ordinary user's may: no CAP_SYS_NICE in the calling thread's effective set (the threads it
// makes meanwhile inherit that) and no room under RLIMIT_NICE.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::getrlimit(RLIMIT_NICE, &savedLimit_) != 0 || ::syscall(SYS_capget, &header, data) != 0)
            return;
        savedEffective_ = data[0].effective;
        data[0].effective &= ~(1u << CAP_SYS_NICE);
        rlimit none = savedLimit_;
        none.rlim_cur = 0;
        active_ = ::syscall(SYS_capset, &header, data) == 0 && ::setrlimit(RLIMIT_NICE, &none) == 0;
    }
    ~AsOrdinaryUser()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ::setrlimit(RLIMIT_NICE, &savedLimit_);
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[0].effective = savedEffective_;
            ::syscall(SYS_capset, &header, data);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    rlimit savedLimit_{};
    unsigned savedEffective_ = 0;
};

constexpr int kRunBelowUser = DecodePool::kRunNice;
constexpr int kUserBelowWindow = DecodePool::kBelowGuiNice;

} // namespace

TEST(DecodePoolTest, NoMoreThanTheBudgetIsEverInFlight)
{
    struct Row {
        const char* what;
        qint64 budget;
        std::vector<qint64> pictures;
        int mostAtOnce; // the pictures the budget lets run together (0: depends on their order)
    };
    const Row rows[] = {
        {"big ones one at a time", 100, {60, 60, 60, 60, 60, 60}, 1},
        {"small ones fill the budget", 100, {25, 25, 25, 25, 25, 25, 25, 25}, 4},
        {"an over-budget one runs alone", 100, {40, 500, 40, 40, 500, 40}, 0},
    };
    for (const Row& row : rows) {
        RecordingDecoder decoder(int(row.pictures.size()), row.mostAtOnce);
        {
            DecodePool pool(int(row.pictures.size()), row.budget);
            const auto batch = pool.newBatch();
            for (qint64 pixels : row.pictures)
                pool.start(batch, [&decoder, pixels] { decoder.decode(pixels); });
            pool.waitForDone();
        }
        const auto records = decoder.records();
        ASSERT_EQ(records.size(), row.pictures.size()) << row.what;
        int mostAtOnce = 0;
        for (const auto& record : records) {
            EXPECT_TRUE(record.inFlight <= row.budget || record.holders == 1)
                << row.what << ": " << record.inFlight << " pixels in " << record.holders << " decodes";
            mostAtOnce = std::max(mostAtOnce, record.holders);
        }
        if (row.mostAtOnce > 0) {
            EXPECT_EQ(mostAtOnce, row.mostAtOnce) << row.what;
        }
    }
}

// Work queued for a folder that is left, or a load that is stopped, is never started; a job
// already waiting for room is refused it.
TEST(DecodePoolTest, DroppingABatchRemovesItsQueuedJobsAndRefusesItsWaitingOnes)
{
    DecodePool pool(2, 100);
    const auto dropped = pool.newBatch();
    const auto kept = pool.newBatch();
    Latch holding;
    std::promise<void> holds;
    std::promise<bool> waiterAdmitted;
    std::atomic<int> droppedRan{0};
    std::atomic<int> keptRan{0};
    // The first job holds the whole budget; the second waits for room behind it.
    pool.start(kept, [&] {
        const auto admitted = DecodePool::admit(100);
        holds.set_value();
        holding.wait();
    });
    holds.get_future().wait();
    std::promise<void> asking;
    pool.start(dropped, [&] {
        asking.set_value();
        waiterAdmitted.set_value(bool(DecodePool::admit(50)));
    });
    asking.get_future().wait();
    for (int i = 0; i < 5; ++i)
        pool.start(dropped, [&] { ++droppedRan; });
    for (int i = 0; i < 3; ++i)
        pool.start(kept, [&] { ++keptRan; });

    pool.drop(dropped);
    EXPECT_FALSE(waiterAdmitted.get_future().get());
    holding.open();
    pool.waitForDone();
    EXPECT_EQ(droppedRan, 0);
    EXPECT_EQ(keptRan, 3);
    // A dropped batch takes no new work either.
    pool.start(dropped, [&] { ++droppedRan; });
    pool.waitForDone();
    EXPECT_EQ(droppedRan, 0);
}

// Quitting gives a worker stuck in a read a short grace and then goes on without it.
TEST(DecodePoolTest, ShutdownDoesNotWaitForAStuckJobBeyondItsGrace)
{
    DecodePool pool(1, 100);
    Latch stuck;
    std::promise<void> started;
    std::atomic<int> queuedRan{0};
    const auto batch = pool.newBatch();
    pool.start(batch, [&] {
        started.set_value();
        stuck.wait();
    });
    pool.start(batch, [&] { ++queuedRan; });
    started.get_future().wait();

    EXPECT_FALSE(pool.shutdown(std::chrono::milliseconds(20)));
    stuck.open();
    EXPECT_TRUE(pool.shutdown(std::chrono::hours(1)));
    EXPECT_EQ(queuedRan, 0);
}

TEST(DecodePoolTest, OutsideAPoolEveryAdmissionIsGranted)
{
    EXPECT_TRUE(bool(DecodePool::admit(1LL << 40)));
}

// The user's decoders yield to the window's thread (a pool for short work the user waits on
// does not); a run's threads yield to both, in the program's pools and in any other.
TEST(DecodePoolTest, ARunsThreadsRunBelowTheWindowsAndTheUsersDecodes)
{
    const int window = niceOf(::getpid());
    ASSERT_NE(window, -100);
    if (window > 19 - kUserBelowWindow - kRunBelowUser)
        GTEST_SKIP() << "the tests already run at nice " << window;
    using enum DecodePool::Precedence;
    DecodePool belowGui(1, 100, DecodePool::Priority::BelowGui);
    DecodePool usual(1, 100, DecodePool::Priority::Usual);
    const struct Row {
        const char* what;
        DecodePool* pool;
        DecodePool::Precedence precedence;
        Scheduling scheduling;
    } rows[] = {
        {"the program's pool: thumbnails, a batch's decodes", &DecodePool::shared(), Run,
         idleClass(window + kUserBelowWindow + kRunBelowUser)},
        {"the program's pool: a viewer's picture", &DecodePool::shared(), User, normalClass(window + kUserBelowWindow)},
        {"work behind a sheet: a batch's writes", &DecodePool::awaited(), Run, idleClass(window + kRunBelowUser)},
        {"work behind a sheet: the user's", &DecodePool::awaited(), User, normalClass(window)},
        {"a pool below the window: a run's", &belowGui, Run, idleClass(window + kUserBelowWindow + kRunBelowUser)},
        {"a pool below the window: the user's", &belowGui, User, normalClass(window + kUserBelowWindow)},
        {"a pool at the window's priority: a run's", &usual, Run, idleClass(window + kRunBelowUser)},
        {"a pool at the window's priority: the user's", &usual, User, normalClass(window)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(schedulingOfAJob(*row.pool, row.precedence), row.scheduling) << row.what;
}

// An ordinary user's thread may lower its priority but not raise it again: a pool that ran a
// run's job still runs the user's next one at the user's priority, and the run's after it at
// the run's.
TEST(DecodePoolTest, AsAnOrdinaryUserEachKindOfJobRunsAtItsOwnPriorityInTurn)
{
    const int window = niceOf(::getpid());
    if (window > 19 - kUserBelowWindow - kRunBelowUser)
        GTEST_SKIP() << "the tests already run at nice " << window;
    const AsOrdinaryUser ordinary;
    ASSERT_TRUE(ordinary.active());
    using enum DecodePool::Precedence;
    const DecodePool::Precedence turns[] = {Run, User, Run, User};
    for (const auto priority : {DecodePool::Priority::BelowGui, DecodePool::Priority::Usual}) {
        const int user = window + (priority == DecodePool::Priority::BelowGui ? kUserBelowWindow : 0);
        DecodePool pool(1, 100, priority);
        for (const DecodePool::Precedence precedence : turns) {
            EXPECT_EQ(schedulingOfAJob(pool, precedence), precedence == User ? normalClass(user) : idleClass(user + kRunBelowUser))
                << "pool priority " << int(priority) << ", precedence " << int(precedence);
        }
    }
}

// A viewer's decode that spreads its work while a run holds every thread the run may take is
// helped at once, by threads at the user's priority; a run's is helped by the run's threads.
TEST(DecodePoolTest, ASpreadIsHelpedAtItsCallersPriority)
{
    const int window = niceOf(::getpid());
    if (window > 19 - kUserBelowWindow - kRunBelowUser)
        GTEST_SKIP() << "the tests already run at nice " << window;
    using enum DecodePool::Precedence;
    const struct Row {
        DecodePool::Precedence caller;
        bool runHoldsItsThreads;
        Scheduling scheduling;
    } rows[] = {
        {User, true, normalClass(window + kUserBelowWindow)},
        {Run, false, idleClass(window + kUserBelowWindow + kRunBelowUser)},
    };
    for (const Row& row : rows) {
        DecodePool pool(2, 100);
        Latch runGoesOn;
        if (row.runHoldsItsThreads) {
            std::atomic<int> holding{0};
            const auto run = pool.newBatch(Run);
            for (int i = 0; i < pool.threadCount(); ++i) {
                pool.start(run, [&] {
                    ++holding;
                    runGoesOn.wait();
                });
            }
            while (holding < pool.threadCount())
                std::this_thread::yield();
        }
        // Each task waits for the other, so the two run on two threads.
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<pid_t> threads;
        std::promise<void> spreadDone;
        pool.start(pool.newBatch(row.caller), [&] {
            pool.spread(2, [&](int) {
                std::unique_lock lock(mutex);
                threads.push_back(::gettid());
                arrived.notify_all();
                arrived.wait_for(lock, std::chrono::minutes(1), [&] { return threads.size() == 2; });
            });
            spreadDone.set_value();
        });
        const bool done = spreadDone.get_future().wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        EXPECT_TRUE(done) << int(row.caller);
        std::vector<Scheduling> helped;
        {
            std::lock_guard lock(mutex);
            if (done && threads.size() == 2 && threads[0] != threads[1])
                helped = {schedulingOf(threads[0]), schedulingOf(threads[1])};
        }
        EXPECT_EQ(helped, (std::vector<Scheduling>{row.scheduling, row.scheduling})) << int(row.caller);
        runGoesOn.open();
        pool.waitForDone();
    }
}

// Spreading work runs every task once, on free threads and the caller's; with every thread
// of the pool busy the caller runs them all itself instead of waiting for the pool.
TEST(DecodePoolTest, SpreadRunsEveryTaskOnceAndNeverWaitsForABusyPool)
{
    DecodePool pool(3, DecodePool::kDefaultBudget);
    std::vector<std::atomic<int>> runs(40);
    pool.spread(40, [&](int index) { ++runs[std::size_t(index)]; });
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count, 1);

    Latch holding;
    std::atomic<int> holdingThreads{0};
    const auto busy = pool.newBatch();
    for (int i = 0; i < 3; ++i) {
        pool.start(busy, [&] {
            ++holdingThreads;
            holding.wait();
        });
    }
    while (holdingThreads < 3)
        std::this_thread::yield();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    pool.spread(8, [&](int) {
        if (std::this_thread::get_id() == caller)
            ++onCaller;
    });
    EXPECT_EQ(onCaller, 8);
    holding.open();
    pool.waitForDone();
}

// The pool lends spread() only the threads idle now: a thread running a job, or about to run
// a queued one, is not counted, so a decode split by that count is not cut for threads that
// would leave its tasks to the caller.
TEST(DecodePoolTest, CountsOnlyTheThreadsIdleNow)
{
    DecodePool pool(3, DecodePool::kDefaultBudget);
    EXPECT_EQ(pool.idleThreads(), 3);
    Latch holding;
    std::atomic<int> holdingThreads{0};
    const auto busy = pool.newBatch();
    for (int held = 1; held <= 3; ++held) {
        pool.start(busy, [&] {
            ++holdingThreads;
            holding.wait();
        });
        while (holdingThreads < held)
            std::this_thread::yield();
        EXPECT_EQ(pool.idleThreads(), 3 - held);
    }
    pool.start(busy, [] {});
    EXPECT_EQ(pool.idleThreads(), 0) << "a queued job takes the next thread that ends its own";
    holding.open();
    pool.waitForDone();
    EXPECT_EQ(pool.idleThreads(), 3);
}

// A viewer opened while a run's pictures fill the budget, and one more of them waits for
// room: the viewer's decode is held to the machine's memory alone and goes in at once; the
// run's still waits. With no room in memory either, it waits for the run's pixels.
TEST(DecodePoolTest, AUsersDecodeIsHeldToTheMachinesMemoryNotToTheRunsBudget)
{
    struct Row {
        const char* what;
        qint64 available;
        bool admittedAtOnce;
    };
    const Row rows[] = {
        {"memory to spare", 2000, true},
        {"memory short", 300, false},
    };
    for (const Row& row : rows) {
        const MachineWith machine(row.available);
        DecodePool pool(3, 100);
        Asker holding;
        Asker queuedRun;
        Asker viewer;
        pool.start(pool.newBatch(), holding.job(100));
        ASSERT_TRUE(holding.admittedSoon()) << row.what;
        pool.start(pool.newBatch(), queuedRun.job(50));
        waitUntilWaiting(pool, 1);
        pool.start(pool.newBatch(DecodePool::Precedence::User), viewer.job(300));
        if (row.admittedAtOnce) {
            EXPECT_TRUE(viewer.admittedSoon()) << row.what;
        } else {
            waitUntilWaiting(pool, 2);
            EXPECT_FALSE(viewer.admittedYet()) << row.what;
        }
        EXPECT_FALSE(queuedRun.admittedYet()) << row.what;
        holding.letGo.open();
        EXPECT_TRUE(viewer.admittedSoon()) << row.what;
        viewer.letGo.open();
        EXPECT_TRUE(queuedRun.admittedSoon()) << row.what;
        queuedRun.letGo.open();
        pool.waitForDone();
    }
}

// A run's budget is no more than the machine has room for: on a machine (or under a
// control group's limit) short of memory a second picture waits for the first, though the
// budget has room for both; one alone still runs.
TEST(DecodePoolTest, ARunIsHeldToTheMachinesMemoryWhenThatIsBelowItsBudget)
{
    const MachineWith machine(100); // (100 + held) / 2 pixels for pictures
    DecodePool pool(3, 1000);
    Asker first;
    Asker second;
    Asker alone;
    pool.start(pool.newBatch(), first.job(60));
    ASSERT_TRUE(first.admittedSoon());
    pool.start(pool.newBatch(), second.job(30));
    while (pool.waitingAdmissions() < 1 && !second.admittedYet())
        std::this_thread::yield();
    EXPECT_FALSE(second.admittedYet()) << "admitted beside the first";
    first.letGo.open();
    EXPECT_TRUE(second.admittedSoon());
    second.letGo.open();
    pool.waitForDone();
    pool.start(pool.newBatch(), alone.job(500));
    EXPECT_TRUE(alone.admittedSoon());
    alone.letGo.open();
    pool.waitForDone();
}

// A run's picture that asked for room before a viewer's decode still lets the viewer's go
// first, and takes none of the room while it waits.
TEST(DecodePoolTest, ARunGivesWayWhileAUsersDecodeWaits)
{
    const MachineWith machine(200);
    DecodePool pool(3, 100);
    std::mutex orderMutex;
    std::vector<std::string> order;
    Asker holding;
    Asker run;
    Asker viewer;
    pool.start(pool.newBatch(), holding.job(100));
    ASSERT_TRUE(holding.admittedSoon());
    pool.start(pool.newBatch(), run.job(50, &order, &orderMutex, "run"));
    waitUntilWaiting(pool, 1);
    pool.start(pool.newBatch(DecodePool::Precedence::User), viewer.job(100, &order, &orderMutex, "viewer"));
    waitUntilWaiting(pool, 2);

    holding.letGo.open();
    ASSERT_TRUE(viewer.admittedSoon());
    EXPECT_FALSE(run.admittedYet()) << "the run's picture does not fit beside the viewer's";
    viewer.letGo.open();
    ASSERT_TRUE(run.admittedSoon());
    run.letGo.open();
    pool.waitForDone();
    EXPECT_EQ(order, (std::vector<std::string>{"viewer", "run"}));
}

// With every thread a run may take busy, a viewer's jobs start at once, in the order asked,
// ahead of the run's jobs queued before them.
TEST(DecodePoolTest, AUsersJobStartsWhileTheRunHoldsEveryThreadAndAheadOfItsQueue)
{
    DecodePool pool(1, 100);
    Latch busy;
    std::promise<void> started;
    const auto run = pool.newBatch();
    pool.start(run, [&] {
        started.set_value();
        busy.wait();
    });
    started.get_future().wait();
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(orderMutex);
            order.push_back(name);
        };
    };
    pool.start(run, record("run 1"));
    pool.start(run, record("run 2"));
    const auto user = pool.newBatch(DecodePool::Precedence::User);
    pool.start(user, record("viewer 1"));
    pool.start(user, record("viewer 2"));
    const auto start = std::chrono::steady_clock::now();
    const auto recorded = [&] {
        std::lock_guard lock(orderMutex);
        return order.size();
    };
    while (recorded() < 2 && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
        std::this_thread::yield();
    EXPECT_EQ(recorded(), 2u) << "the viewer's jobs wait for the run's thread";
    busy.open();
    pool.waitForDone();
    EXPECT_EQ(order, (std::vector<std::string>{"viewer 1", "viewer 2", "run 1", "run 2"}));
}
