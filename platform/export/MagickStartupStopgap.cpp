#include "platform/export/MagickStartupStopgap.h"

#include <Magick++.h>

#include <mutex>

namespace kelvara {

void ensureMagickForExport()
{
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

} // namespace kelvara
