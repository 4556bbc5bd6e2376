#include "browser/ItemPipeline.h"

#include <QString>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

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
