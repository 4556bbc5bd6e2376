#include "common/DescriptionText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvara;

TEST(DescriptionText, ResolutionsAreShortDecimals)
{
    const struct {
        double ppi;
        const char* text;
    } cases[] = {
        {72.0, "72"}, {299.7, "299.7"}, {299.66, "299.7"}, {300.04, "300"}, {72.25, "72.3"},
        {0.0, "0"}, {2540.0, "2540"}, {std::nan(""), "-"}, {HUGE_VAL, "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolutionText(c.ppi), QString::fromLatin1(c.text)) << c.ppi;
}
