#pragma once

#include <functional>
#include <memory>

namespace kelvara {

// Runs the slow part of a loop over items (testing and decoding files) on the worker pool,
// a few items ahead of the loop, while the loop itself takes the results in item order on the
// GUI thread. Leaving the loop early (a stop, an unwound thread) drops what is still running:
// the workers finish their item and their results go nowhere.
template <typename Result>
class ItemPipeline {
public:
    using Work = std::function<Result(int index)>;

    ItemPipeline(int count, Work work, int ahead);
    ~ItemPipeline();
    ItemPipeline(const ItemPipeline&) = delete;
    ItemPipeline& operator=(const ItemPipeline&) = delete;

    // The result of item `index` (from 0, taken in increasing order); gives the event loop
    // turns while it waits. What the item's work threw is thrown here.
    Result take(int index);

private:
    struct Channel;
    void submitUpTo(int index);
    std::shared_ptr<Channel> channel_;
    Work work_;
    int count_;
    int ahead_;
    int submitted_ = 0;
};

} // namespace kelvara

#include "browser/ItemPipeline.tpp"
