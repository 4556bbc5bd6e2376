#include "common/ItemPipeline.h"

#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace kelvara;

// A failing item reaches the loop that takes it, on the GUI thread, where the load's own
// failure handling runs; items before and after it still arrive.
TEST(ItemPipelineTest, AFailingItemIsThrownWhereItIsTakenAndTheOthersArrive)
{
    struct Row {
        int failing;
        bool outOfMemory; // else a plain error
    };
    const Row rows[] = {{0, true}, {3, false}, {7, true}};
    for (const Row& row : rows) {
        ItemPipeline<QString> items(
            8,
            [row](int i) -> QString {
                if (i == row.failing) {
                    if (row.outOfMemory)
                        throw std::bad_alloc();
                    throw std::runtime_error("unreadable");
                }
                return QString::number(i * i);
            },
            3);
        for (int i = 0; i < 8; ++i) {
            if (i != row.failing) {
                EXPECT_EQ(items.take(i), QString::number(i * i)) << "item " << i;
            } else if (row.outOfMemory) {
                EXPECT_THROW(items.take(i), std::bad_alloc) << "item " << i;
            } else {
                EXPECT_THROW(items.take(i), std::runtime_error) << "item " << i;
            }
        }
    }
}

// A loop waiting for an item whose worker is stuck (a read that never returns) still sees
// Stop; leaving the loop drops the items queued behind it, so they are never worked on.
TEST(ItemPipelineTest, AWaitingTakeHonoursStopAndLeavingDropsTheQueuedItems)
{
    DecodePool pool(1, 100);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> worked{0};
    {
        ItemPipeline<int> items(
            6,
            [&](int i) {
                ++worked;
                if (i == 0) {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return released; });
                }
                return i;
            },
            3, pool);
        int polls = 0;
        // Stop comes once the worker holds item 0 and the loop has waited a while.
        const std::optional<int> first = items.take(0, [&] { return worked > 0 && ++polls >= 3; });
        EXPECT_FALSE(first.has_value());
    }
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    pool.waitForDone();
    EXPECT_EQ(worked, 1);
}

// Items given to the workers in chunks still arrive each once, in order, whatever the count's
// remainder, and a failing item inside a chunk does not take its neighbours with it.
TEST(ItemPipelineTest, ChunkedItemsArriveEachOnceInOrder)
{
    struct Row {
        int count;
        int chunk;
        int ahead;
    };
    const Row rows[] = {{0, 4, 8}, {1, 32, 64}, {31, 32, 64}, {33, 32, 64}, {100, 3, 7}, {100, 7, 3}};
    for (const Row& row : rows) {
        DecodePool pool(3, 100);
        std::vector<std::atomic<int>> calls(std::size_t(row.count + 1));
        {
            ItemPipeline<int> items(
                row.count,
                [&calls](int i) {
                    ++calls[std::size_t(i)];
                    if (i == 5)
                        throw std::runtime_error("unreadable");
                    return i * 3;
                },
                row.ahead, pool, row.chunk);
            for (int i = 0; i < row.count; ++i) {
                if (i == 5)
                    EXPECT_THROW(items.take(i), std::runtime_error);
                else
                    EXPECT_EQ(items.take(i), i * 3) << "item " << i << " of " << row.count;
            }
        }
        pool.waitForDone();
        for (int i = 0; i < row.count; ++i)
            EXPECT_EQ(calls[std::size_t(i)].load(), 1) << "item " << i << " of " << row.count << " chunk " << row.chunk;
    }
}
