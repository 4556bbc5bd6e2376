#pragma once

#include <QSize>
#include <QtGlobal>

namespace kelvara {

// The one bound on the memory a single picture may take, for every decoder: large enough
// for a 60-megapixel photograph, small enough that a lying header cannot take the machine.
// ImageMagick's share of it is written in our policy.xml.
inline constexpr int kPictureMemoryLimitMiB = 2048;
// What ImageMagick's policy allows: a side and a number of pixels. The formats read through
// it are refused beyond these by their header alone, before their body is read.
inline constexpr qint64 kPictureMaxSide = 64000;
inline constexpr qint64 kPictureMaxPixels = 512000000;

// True when a picture of `size`, decoded at `bytesPerPixel`, keeps within the bound: asked of
// the size a file states before any of its pixel memory is taken.
inline bool pictureWithinLimits(QSize size, int bytesPerPixel = 4)
{
    if (size.width() < 0 || size.height() < 0 || size.width() > kPictureMaxSide || size.height() > kPictureMaxSide)
        return false;
    const qint64 pixels = qint64(size.width()) * size.height();
    return pixels <= kPictureMaxPixels && pixels * bytesPerPixel <= (qint64(kPictureMemoryLimitMiB) << 20);
}

// Puts the program-wide limits in place, ImageMagick's policy included; called at start-up
// and by the picture layer itself before its first decode. Cheap after the first call.
void ensurePictureLimits();

} // namespace kelvara
