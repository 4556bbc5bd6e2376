#pragma once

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

// Puts the program-wide limits in place, ImageMagick's policy included; called at start-up
// and by the picture layer itself before its first decode. Cheap after the first call.
void ensurePictureLimits();

} // namespace kelvara
