#include "common/SharedWindow.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class OneOfAKind : public QWidget {};

} // namespace

TEST(SharedWindow, MadeOnceForgottenWhenClosedAndGoneWhenDeleted)
{
    using Shared = SharedWindow<OneOfAKind>;
    EXPECT_EQ(Shared::existing(), nullptr) << "asking does not make one";
    int made = 0;
    auto make = [&] {
        ++made;
        return new OneOfAKind;
    };
    OneOfAKind* first = Shared::instance(make);
    EXPECT_EQ(Shared::instance(make), first);
    EXPECT_EQ(Shared::existing(), first);
    EXPECT_EQ(made, 1);

    // Closed: gone for every caller at once, though deleted later.
    Shared::forget(first);
    EXPECT_EQ(Shared::existing(), nullptr);
    OneOfAKind* second = Shared::instance(make);
    EXPECT_NE(second, first);
    EXPECT_EQ(made, 2);
    Shared::forget(first); // a late word from the old one changes nothing
    EXPECT_EQ(Shared::existing(), second);
    delete first;

    delete second;
    EXPECT_EQ(Shared::existing(), nullptr);
}
