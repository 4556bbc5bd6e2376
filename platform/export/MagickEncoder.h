#pragma once

#include <QByteArray>
#include <QImage>

namespace kelvara::MagickEncoder {

// Encodes `picture` into memory with ImageMagick's coder `coder` ("JP2", "PSD", "PICT", "SGI"
// or "TGA"; the caller names it, nothing is guessed from a name). `quality` is ImageMagick's
// own scale, -1 for its default; resolutions in pixels per inch, 0 for none; the ICC profile
// is embedded by coders that keep one. A picture of 16-bit samples (Format_RGBX64,
// Format_RGBA64, Format_Grayscale16) is written at 16 bits a channel, alpha where it has one.
// Empty when the coder fails.
QByteArray encode(const QImage& picture, const char* coder, int quality, double horizontalDpi,
                  double verticalDpi, const QByteArray& iccProfile);

// The same file, decoded and encoded again by `coder` with `profile` as its ICC profile; only
// for lossless coders. Empty when ImageMagick cannot read or write it.
QByteArray withIccProfile(const QByteArray& encoded, const char* coder, const QByteArray& profile);

} // namespace kelvara::MagickEncoder
