#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {

// The program's own worker pool for decoding pictures. Qt's global pool is left to Qt: its
// raster painter runs there, so long decodes on it would hold up every repaint.
//
// Jobs are queued in batches (one folder load, one grid's thumbnails); dropping a batch
// removes its queued jobs and lets its running ones give up at their next admission. A job
// asks for the pixels it is about to decode with admit(): a run's decodes (thumbnails, a
// batch, a sheet) keep what is in flight within the budget and within the memory the
// machine has for pictures now (pixelsForPictures), and a picture larger than the
// whole budget runs only while nothing else does. The user's own decodes (a viewer's
// picture, work behind a sheet) are held only to the machine's memory, and go ahead of a
// run's: while one waits, its admission is not passed by a run's.
//
// A run's jobs and the user's have threads of their own, as many of each: a run holding every
// one of its threads leaves the user's decode a thread at once, and the run's threads work at
// a lower priority and in the idle scheduling class, so that they give the cores to the
// user's. A thread never moves from one kind to the other: an ordinary user's thread may lower
// its priority but never raise it again.
class DecodePool {
public:
    // A few hundred megapixels: decodes of big pictures run one or two at a time, small
    // ones fill every thread.
    static constexpr qint64 kDefaultBudget = 256LL * 1000 * 1000;

    // Whose work a batch is: a run's, or a decode the user waits for.
    enum class Precedence { Run, User };

    struct Batch {
        explicit Batch(Precedence given = Precedence::Run) : precedence(given) {}
        const Precedence precedence;
        std::atomic<bool> dropped{false};
    };

    // The pixels a job holds while it decodes; given back when this goes.
    class Admission {
    public:
        Admission() = default;
        Admission(Admission&& other) noexcept;
        Admission& operator=(Admission&& other) noexcept;
        ~Admission();
        // False when the job's batch was dropped (or the pool shut down) while it waited.
        explicit operator bool() const { return admitted_; }

    private:
        friend class DecodePool;
        DecodePool* pool_ = nullptr;
        qint64 pixels_ = 0;
        bool admitted_ = false;
    };

    // The user's threads run below the GUI thread's priority, so that a decode sharing a core
    // with it lets it answer input at once; work that the user waits on and that is short (a
    // folder's listing) may run at the usual one. A run's threads run kRunNice lower still, in
    // the idle class.
    enum class Priority { BelowGui, Usual };
    static constexpr int kBelowGuiNice = 5;
    // The user's thread then takes nine tenths of a core it shares with a run's.
    static constexpr int kRunNice = 10;

    // `threads` for a run's jobs and as many for the user's.
    DecodePool(int threads, qint64 budgetPixels, Priority priority = Priority::BelowGui);
    // A pool whose jobs' admissions count against `budgetOf`'s budget.
    DecodePool(int threads, DecodePool& budgetOf, Priority priority);
    // Drops what is queued and waits for the running jobs.
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // The program's pool: one thread per core, the default budget. It lives until the process
    // ends (quitting calls shutdown()).
    static DecodePool& shared();
    // The pool of work the user waits for behind a sheet (opening, converting, saving a
    // picture): a few threads at the usual priority, as the user waits on each, and never
    // queued behind a folder's thumbnails. Its admissions are counted with the program
    // pool's.
    static DecodePool& awaited();

    // The threads of each kind: how many of a run's jobs run at once.
    int threadCount() const { return int(threads_.size()) / 2; }
    qint64 budget() const { return budget_; }
    // The most pixels its jobs ever held at once, and how many admissions it granted.
    qint64 peakAdmitted() const { return peak_; }
    int admissions() const { return admissions_; }
    // The admissions asked for that wait for room now.
    int waitingAdmissions();

    std::shared_ptr<Batch> newBatch(Precedence precedence = Precedence::Run) const
    {
        return std::make_shared<Batch>(precedence);
    }
    void start(const std::shared_ptr<Batch>& batch, std::function<void()> job);
    // Removes the batch's queued jobs; its running ones are refused their next admission.
    void drop(const std::shared_ptr<Batch>& batch);
    // Waits until nothing is queued or running.
    void waitForDone();
    // Ends the pool: queued jobs are dropped, running ones refused further admissions, and
    // their end awaited for at most `grace`. False when some still run then (blocked in a
    // read that never returns); the process may then end without them.
    bool shutdown(std::chrono::milliseconds grace);

    // Runs task(0) .. task(count - 1) on this thread and on whichever of the pool's threads
    // are free, and returns when all have run. A busy pool leaves them all to this thread, so
    // the caller never waits for other work; the pool's threads keep their priority. The
    // helpers are the user's threads when called from a job of the user's, a run's otherwise.
    void spread(int count, const std::function<void(int)>& task);
    // The threads with nothing to run now, jobs queued for them counted as running: how many
    // a spread() could be helped by (of the kind it would take).
    int idleThreads();

    // Inside a job of some pool: waits until `pixels` fit in that pool's budget (the
    // machine's memory, for a batch of the user's) and holds them. Outside a pool's job (a
    // test, the GUI thread) it admits at once.
    static Admission admit(qint64 pixels);

private:
    struct Queued {
        std::shared_ptr<Batch> batch;
        std::function<void()> job;
    };
    // The jobs of one kind and the threads that run them.
    struct Lane {
        std::deque<Queued> queue;
        int running = 0;
        std::condition_variable jobsChanged;
    };
    Lane& lane(Precedence precedence) { return precedence == Precedence::User ? userLane_ : runLane_; }
    void startThreads(int threads);
    void work(Precedence precedence);
    int idleThreads(Precedence precedence);
    Admission wait(const std::shared_ptr<Batch>& batch, qint64 pixels, const std::atomic<bool>& jobsPoolStopping);
    void wakeWaiters();
    void release(qint64 pixels);

    const qint64 budget_;
    const Priority priority_;
    DecodePool* const budgetOf_ = this; // whose budget admissions count against
    std::mutex mutex_;
    std::condition_variable budgetChanged_;
    std::condition_variable idle_;
    Lane userLane_;
    Lane runLane_;
    // Admissions in the order they were asked for: the user's, and a run's.
    std::deque<quint64> waitingUser_;
    std::deque<quint64> waitingRun_;
    quint64 nextTicket_ = 0;
    qint64 inFlight_ = 0;
    std::atomic<qint64> peak_{0};
    std::atomic<int> admissions_{0};
    std::atomic<bool> stopping_{false};
    bool exiting_ = false;  // only the destructor lets the threads end
    std::vector<std::thread> threads_;
};

} // namespace kelvara
