#include "platform/export/MagickStartupStopgap.h"

#include "platform/pictures/MagickCodec.h"

namespace kelvara {

void ensureMagickForExport()
{
    MagickCodec::initialize();
}

} // namespace kelvara
