#pragma once

#include "platform/runtime/CoThread.h"

#include <QThreadPool>

#include <map>
#include <mutex>

namespace kelvara {

template <typename Result>
struct ItemPipeline<Result>::Channel {
    std::mutex mutex;
    std::map<int, Result> ready;
};

template <typename Result>
ItemPipeline<Result>::ItemPipeline(int count, Work work, int ahead)
    : channel_(std::make_shared<Channel>()), work_(std::move(work)), count_(count), ahead_(std::max(1, ahead))
{
}

template <typename Result>
ItemPipeline<Result>::~ItemPipeline() = default;

template <typename Result>
void ItemPipeline<Result>::submitUpTo(int index)
{
    while (submitted_ <= index && submitted_ < count_) {
        const int item = submitted_++;
        std::weak_ptr<Channel> weak = channel_;
        Work work = work_;
        QThreadPool::globalInstance()->start([weak, work, item] {
            if (weak.expired())
                return;
            Result result = work(item);
            if (auto channel = weak.lock()) {
                std::lock_guard lock(channel->mutex);
                channel->ready.emplace(item, std::move(result));
            }
        });
    }
}

template <typename Result>
Result ItemPipeline<Result>::take(int index)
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
        }
        turn(1);
    }
}

} // namespace kelvara
