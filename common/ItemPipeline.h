#pragma once

#include "platform/runtime/CoThread.h"
#include "platform/runtime/DecodePool.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// Runs the slow part of a loop over items (testing and decoding files) on the decoding pool,
// a few items ahead of the loop, while the loop itself takes the results in item order on the
// GUI thread. Leaving the loop early (a stop, an unwound thread) drops the queued items; the
// workers finish the item they hold and its result goes nowhere.
template <typename Result>
class ItemPipeline {
public:
    using Work = std::function<Result(int index)>;

    // Items go to the workers `chunk` at a time: cheap items in chunks keep the loop from
    // spending its time waking workers; `ahead` should then cover a few chunks per worker.
    ItemPipeline(int count, Work work, int ahead, DecodePool& pool = DecodePool::shared(), int chunk = 1);
    ~ItemPipeline();
    ItemPipeline(const ItemPipeline&) = delete;
    ItemPipeline& operator=(const ItemPipeline&) = delete;

    // The result of item `index` (from 0, taken in increasing order); gives the event loop
    // turns while it waits. What the item's work threw is thrown here.
    Result take(int index);
    // The same, but gives up (none) as soon as `stopped` answers true while it waits: a
    // worker stuck in a read must not keep the loop from seeing Stop. (Results wake the
    // waiting loop; `stopped` is asked at each result and at least every kStopLookMs.)
    std::optional<Result> take(int index, const std::function<bool()>& stopped);

    // After a stop: the items after `index` are no longer worked on (those queued are passed
    // over as they come up), while `index` itself still is and can be taken.
    void finishOnly(int index);

    static constexpr int kStopLookMs = 50;

private:
    struct Channel;
    void submitUpTo(int index);
    std::shared_ptr<Channel> channel_;
    DecodePool& pool_;
    std::shared_ptr<DecodePool::Batch> batch_;
    Wakeup results_;
    Work work_;
    int count_;
    int ahead_;
    int chunk_;
    int submitted_ = 0;
};

// One step of a loop that must stay in order (a file written under the first free name) but
// may block on the disk: it runs on `pool` while the loop waits, the event loop turning, and its
// result comes back here. What it threw is thrown here. A loop unwound meanwhile leaves the step
// to finish on its own.
template <typename Result>
Result awaitOnPool(std::function<Result()> step, DecodePool& pool = DecodePool::awaited());

} // namespace kelvara

#include "common/ItemPipeline.tpp"
