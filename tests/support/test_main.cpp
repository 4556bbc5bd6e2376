#include "platform/runtime/DecodePool.h"
#include "platform/runtime/KelvaraApplication.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvara::test::isolateProcessHome();
    ::testing::InitGoogleMock(&argc, argv);
    kelvara::KelvaraApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Decodes still under way must not outlive the application they report to.
    kelvara::DecodePool::shared().shutdown(std::chrono::seconds(30));
    return result;
}
