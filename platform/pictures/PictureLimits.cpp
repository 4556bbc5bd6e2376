#include "platform/pictures/PictureLimits.h"

#include "platform/pictures/MagickCodec.h"

#include <QImageReader>

#include <mutex>

namespace kelvara {

void ensurePictureLimits()
{
    static std::once_flag once;
    // Qt's own default (256 MiB in 6.4) refuses a 50-megapixel photograph.
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(kPictureMemoryLimitMiB);
        // ImageMagick's limits come with its policy, which it reads while it starts with the
        // environment briefly pointing at it: done here, on the thread that starts the
        // program, rather than by the first worker that meets a Photoshop or Targa file while
        // other threads read the environment.
        MagickCodec::initialize();
    });
}

} // namespace kelvara
