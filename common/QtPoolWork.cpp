/*
 * Runs a job on a thread of Qt's global pool and blocks the caller until it ends, carrying any
 * exception back. A replaceable watcher runs just before each job.
 */
#include "common/QtPoolWork.h"

#include "common/Injected.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <exception>

namespace kelvara {

namespace {

Injected<std::function<void()>> g_watcher([] {});

} // namespace

void setQtsPoolWorkWatcher(std::function<void()> watcher)
{
    g_watcher.set(std::move(watcher));
}

void runInQtsPool(const std::function<void()>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        g_watcher.get()();
        work();
        return;
    }
    QSemaphore done;
    std::exception_ptr failure;
    pool->start([&work, &done, &failure] {
        try {
            g_watcher.get()();
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    // Waiting here keeps work, done and failure, all captured by reference, alive while the pool
    // thread uses them.
    done.acquire();
    // What failed there (a picture refused its memory) fails here, where the caller catches it.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kelvara
