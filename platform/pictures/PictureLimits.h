#pragma once

namespace kelvara {

// The one bound on the memory a single picture may take, for every decoder: large enough
// for a 60-megapixel photograph, small enough that a lying header cannot take the machine.
// ImageMagick's share of it is written in our policy.xml.
inline constexpr int kPictureMemoryLimitMiB = 2048;

// Puts the program-wide limits in place, ImageMagick's policy included; called at start-up
// and by the picture layer itself before its first decode. Cheap after the first call.
void ensurePictureLimits();

} // namespace kelvara
