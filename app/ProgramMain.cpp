// The program itself. The `kelvara` executable becomes it when no Kelvara runs in the
// session yet (or when its command line holds the toolkit's options).
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/KelvaraApplication.h"
#include "app/Launch.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    kelvara::KelvaraApplication application(argc, argv);
    const int status = kelvara::launch(application);
    // A worker blocked in a read that never returns (a stalled mount) must not keep the
    // program from ending; everything worth keeping was written before the loop ended, but for
    // a file a run was writing on the awaited pool when it was told to quit: that one ends first.
    const bool written = kelvara::DecodePool::awaited().shutdown(std::chrono::seconds(2));
    if (!kelvara::DecodePool::shared().shutdown(std::chrono::seconds(2)) || !written) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
