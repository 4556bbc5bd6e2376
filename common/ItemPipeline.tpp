#pragma once

#include "platform/runtime/CoThread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace kelvara {

template <typename Result>
struct ItemPipeline<Result>::Channel {
    std::mutex mutex;
    std::map<int, Result> ready;
    // An exception must not leave a pool thread (the program would end): it is carried to
    // the loop and thrown where the item is taken.
    std::map<int, std::exception_ptr> failed;
    std::atomic<int> last{std::numeric_limits<int>::max()}; // items after it are passed over
};

template <typename Result>
ItemPipeline<Result>::ItemPipeline(int count, Work work, int ahead, DecodePool& pool, int chunk)
    : channel_(std::make_shared<Channel>()), pool_(pool), batch_(pool.newBatch()), work_(std::move(work)),
      count_(count), ahead_(std::max(1, ahead)), chunk_(std::max(1, chunk))
{
}

template <typename Result>
ItemPipeline<Result>::~ItemPipeline()
{
    pool_.drop(batch_);
}

template <typename Result>
void ItemPipeline<Result>::submitUpTo(int index)
{
    while (submitted_ <= index && submitted_ < count_) {
        const int first = submitted_;
        const int end = std::min(count_, first + chunk_);
        submitted_ = end;
        std::weak_ptr<Channel> weak = channel_;
        Work work = work_;
        pool_.start(batch_, [weak, work, first, end, wake = results_.waker()] {
            for (int item = first; item < end; ++item) {
                auto alive = weak.lock();
                if (!alive || item > alive->last)
                    return;
                alive.reset();
                std::optional<Result> result;
                std::exception_ptr failure;
                try {
                    result.emplace(work(item));
                } catch (...) {
                    failure = std::current_exception();
                }
                if (auto channel = weak.lock()) {
                    std::lock_guard lock(channel->mutex);
                    if (failure)
                        channel->failed.emplace(item, failure);
                    else
                        channel->ready.emplace(item, std::move(*result));
                }
                wake();
            }
        });
    }
}

template <typename Result>
void ItemPipeline<Result>::finishOnly(int index)
{
    channel_->last = index;
}

template <typename Result>
Result ItemPipeline<Result>::take(int index)
{
    return *take(index, [] { return false; });
}

template <typename Result>
std::optional<Result> ItemPipeline<Result>::take(int index, const std::function<bool()>& stopped)
{
    submitUpTo(index + ahead_);
    for (;;) {
        {
            std::lock_guard lock(channel_->mutex);
            auto found = channel_->ready.find(index);
            if (found != channel_->ready.end()) {
                Result result = std::move(found->second);
                channel_->ready.erase(found);
                return result;
            }
            auto failure = channel_->failed.find(index);
            if (failure != channel_->failed.end()) {
                const std::exception_ptr thrown = failure->second;
                channel_->failed.erase(failure);
                std::rethrow_exception(thrown);
            }
        }
        if (stopped())
            return std::nullopt;
        results_.wait(kStopLookMs);
    }
}

template <typename Result>
Result awaitOnPool(std::function<Result()> step, DecodePool& pool)
{
    ItemPipeline<Result> one(1, [step = std::move(step)](int) { return step(); }, 1, pool);
    return one.take(0);
}

} // namespace kelvara
