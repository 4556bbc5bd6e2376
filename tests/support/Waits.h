#pragma once

#include <QTest>

#include <gtest/gtest.h>

// Serve events until a condition holds, failing the test when it still does not after the
// time given. Qt's own QTRY_ macros only record their failure in a Qt test run: under
// GoogleTest they return quietly, and the test passes.
#define WAIT_UNTIL(condition, timeoutMs)                                                       \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return (condition); }, (timeoutMs)))          \
        << "still not so after " << (timeoutMs) << " ms: " #condition

#define WAIT_EQ(actual, expected, timeoutMs)                                                   \
    do {                                                                                       \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (timeoutMs));  \
        ASSERT_EQ(actual, expected) << "after " << (timeoutMs) << " ms";                       \
    } while (false)
