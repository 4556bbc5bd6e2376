#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kelvara {

// Counts the files below a folder (countFilesBelow) on a worker thread, so that the job
// waiting for the count keeps turning the event loop and can be stopped. Destroying the
// count cancels the walk; the worker then ends at its next folder and its result is dropped.
class FolderCount {
public:
    // What counts the files below a folder, ending early once `cancelled` is set.
    using Counter = std::function<int(const QString& folder, const std::atomic<bool>& cancelled)>;

    // Installs the counter every later count uses (tests put in one they hold back); none
    // restores countFilesBelow.
    static void setCounter(Counter counter);

    explicit FolderCount(const QString& folder);
    ~FolderCount();
    FolderCount(const FolderCount&) = delete;
    FolderCount& operator=(const FolderCount&) = delete;

    bool done() const;
    // The count, once done.
    int result() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kelvara
