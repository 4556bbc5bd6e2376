/*
 * Feeds timed presses to cellMouseDown on a fresh ImgItem per row and checks whether each is a
 * click, a double click or nothing. The presses carry a double-click interval and shift/command
 * and contextual flags.
 */
#include "browser/ImgItem.h"

#include <gtest/gtest.h>

using namespace kelvara;

TEST(ImgItem, DoubleClickRule)
{
    struct Press {
        std::int64_t tick;
        bool shiftOrCommand, contextual;
        CellPress expected;
    };
    struct Row {
        const char* name;
        std::vector<Press> presses;
    };
    // The double-click interval in ticks. A gap equal to it is too long: the presses at 100 and
    // 130 give Clicked twice. A press at 5 is a plain click, so start-up acts as no earlier press.
    const std::int64_t dbl = 30;
    const Row rows[] = {
        {"two plain presses, then a third",
         {{100, false, false, CellPress::Clicked},
          {110, false, false, CellPress::DoubleClicked},
          {115, false, false, CellPress::Clicked}}},
        {"second press outside the interval", {{100, false, false, CellPress::Clicked}, {130, false, false, CellPress::Clicked}}},
        {"contextual second press raises nothing",
         {{100, false, false, CellPress::Clicked}, {110, false, true, CellPress::None}}},
        {"plain then shift within the interval",
         {{100, false, false, CellPress::Clicked}, {110, true, false, CellPress::DoubleClicked}}},
        {"shift then plain is no double click",
         {{100, true, false, CellPress::Clicked}, {110, false, false, CellPress::Clicked}}},
        {"an earlier plain press still counts after a shift press",
         {{100, false, false, CellPress::Clicked}, {105, true, false, CellPress::DoubleClicked},
          {110, false, false, CellPress::Clicked}, {115, true, false, CellPress::DoubleClicked}}},
        {"first press right after start-up", {{5, false, false, CellPress::Clicked}}},
    };
    for (const Row& row : rows) {
        ImgItem cell;
        int n = 0;
        for (const Press& p : row.presses)
            EXPECT_EQ(cellMouseDown(cell, p.tick, dbl, p.shiftOrCommand, p.contextual), p.expected)
                << row.name << ", press " << ++n;
    }
}
