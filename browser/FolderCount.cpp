#include "browser/FolderCount.h"

#include "browser/FolderListing.h"
#include "common/Injected.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/FailureGuard.h"

#include <utility>

namespace kelvara {

namespace {

Injected<FolderCount::Counter>& installedCounter()
{
    static Injected<FolderCount::Counter> counter([](const QString& where, const std::atomic<bool>& cancelled) {
        return countFilesBelow(where, &cancelled);
    });
    return counter;
}

} // namespace

// Shared with the worker, which may outlive the count that started it.
struct FolderCount::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
};

void FolderCount::setCounter(Counter counter)
{
    installedCounter().set(std::move(counter));
}

FolderCount::FolderCount(const QString& folder) : state_(std::make_shared<State>())
{
    Counter counter = installedCounter().get();
    // On the program's pool: Qt's global one is its painter's, and quitting waits for it even
    // when a walk hangs on a stalled mount.
    static const std::shared_ptr<DecodePool::Batch> counts = DecodePool::shared().newBatch();
    DecodePool::shared().start(counts, [state = state_, counter = std::move(counter), folder] {
        guarded("counting files", [&] { state->result = counter(folder, state->cancelled); });
        state->done = true;
    });
}

FolderCount::~FolderCount()
{
    state_->cancelled = true;
}

bool FolderCount::done() const
{
    return state_->done;
}

int FolderCount::result() const
{
    return state_->result;
}

} // namespace kelvara
