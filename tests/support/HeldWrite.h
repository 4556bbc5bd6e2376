#pragma once

#include "platform/runtime/AtomicFile.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace kelvara::test {

// While it lives, watches the steps of every atomic write (a file, a thumbnail): notes whether
// one ran on the window's thread, and holds the first one made on another thread until the
// event loop, looking every millisecond, has seen it waiting and lets it go. A run whose writes
// block the window never shows the loop a held write. One at a time.
class HeldWrite {
public:
    HeldWrite()
    {
        current() = this;
        setWriteStepWatcher(&watch);
        look_.setInterval(1);
        QObject::connect(&look_, &QTimer::timeout, [this] {
            std::lock_guard lock(mutex_);
            if (holding_ && !released_) {
                seenByTheLoop_ = true;
                released_ = true;
                changed_.notify_all();
            }
        });
        look_.start();
    }
    ~HeldWrite()
    {
        look_.stop();
        setWriteStepWatcher(nullptr);
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        current() = nullptr;
    }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    bool onWindowThread()
    {
        std::lock_guard lock(mutex_);
        return onWindowThread_;
    }
    bool seenByTheLoop()
    {
        std::lock_guard lock(mutex_);
        return seenByTheLoop_;
    }

private:
    static HeldWrite*& current()
    {
        static HeldWrite* watching = nullptr;
        return watching;
    }

    static void watch(WriteStep)
    {
        HeldWrite& held = *current();
        std::unique_lock lock(held.mutex_);
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            held.onWindowThread_ = true; // held here, it would never be let go
            return;
        }
        held.holding_ = true;
        held.changed_.wait(lock, [&] { return held.released_; });
    }

    QTimer look_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool onWindowThread_ = false;
    bool holding_ = false;
    bool released_ = false;
    bool seenByTheLoop_ = false;
};

} // namespace kelvara::test
