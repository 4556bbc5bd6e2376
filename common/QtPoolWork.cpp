#include "common/QtPoolWork.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <exception>

namespace kelvara {

void runInQtsPool(const std::function<void()>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        work();
        return;
    }
    QSemaphore done;
    std::exception_ptr failure;
    pool->start([&work, &done, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    done.acquire();
    // What failed there (a picture refused its memory) fails here, where the caller catches it.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kelvara
