#include "platform/runtime/DecodePool.h"
#include "platform/runtime/KelvaraApplication.h"
#include "app/Launch.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long message when it finds no display; say it in one line instead.
bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fputs("kelvara: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 1;
    }
    if (const auto status = kelvara::handOver(argc, argv))
        return *status;
    kelvara::KelvaraApplication application(argc, argv);
    const int status = kelvara::launch(application);
    // A worker blocked in a read that never returns (a stalled mount) must not keep the
    // program from ending; everything worth keeping was written before the loop ended.
    if (!kelvara::DecodePool::shared().shutdown(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
