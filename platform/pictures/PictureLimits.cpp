#include "platform/pictures/PictureLimits.h"

#include <QImageReader>

#include <mutex>

namespace kelvara {

void ensurePictureLimits()
{
    static std::once_flag once;
    // Qt's own default (256 MiB in 6.4) refuses a 50-megapixel photograph.
    std::call_once(once, [] { QImageReader::setAllocationLimit(kPictureMemoryLimitMiB); });
}

} // namespace kelvara
