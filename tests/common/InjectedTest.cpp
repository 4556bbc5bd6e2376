#include "common/Injected.h"

#include <functional>

#include <gtest/gtest.h>

using namespace kelvara;

TEST(Injected, AReplacementServesUntilAnEmptyOneRestoresTheRealOne)
{
    Injected<std::function<int()>> source([] { return 1; });
    EXPECT_EQ(source.get()(), 1);
    const struct {
        const char* what;
        std::function<int()> install;
        int answer;
    } steps[] = {
        {"a replacement", [] { return 2; }, 2},
        {"a replacement of a replacement", [] { return 3; }, 3},
        {"none", nullptr, 1},
        {"another replacement", [] { return 4; }, 4},
        {"an empty function", std::function<int()>(), 1},
        {"none again", nullptr, 1},
    };
    for (const auto& step : steps) {
        source.set(step.install);
        EXPECT_EQ(source.get()(), step.answer) << step.what;
    }
}

TEST(Injected, APlainValueIsInstalledAsGivenEvenZero)
{
    Injected<int> period(1000);
    EXPECT_EQ(period.get(), 1000);
    for (int value : {0, -5, 250, 1000}) {
        period.set(value);
        EXPECT_EQ(period.get(), value);
    }
}
