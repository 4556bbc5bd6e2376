#pragma once

#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/ColorWorld.h"
#include "platform/pictures/MetadataItems.h"

#include <QByteArray>
#include <QImage>

#include <memory>

// The one rule for what a picture's colours mean once they leave the program, in a file or on
// the whole screen. Every writer and every full-screen display goes through it.
namespace kelvara::ColorRule {

// Raised whenever what the rule makes of some pictures changes, so that what was made of them
// under an earlier revision (their cached thumbnails) is made again. 2: inks and grey samples
// with a grey profile are converted from their own profile.
inline constexpr int kRevision = 2;

// Decoders hand over ink (CMYK) and grey pictures as sRGB, made so here: from the file's own
// profile when it is of the samples' model, else from the model's usual default (the press
// profile the program carries for inks; sRGB's tone curve for grey, the samples as they are).
// The world that does it; null for grey samples without a grey profile, which need none.
std::unique_ptr<ColorWorld> samplesToSrgb(ColorWorld::Samples samples, const QByteArray& embedded,
                                          ColorWorld::Pixels pixels = ColorWorld::Pixels::Rgb32);
// A decoded grey picture (Format_Grayscale8 or Format_Grayscale16) made sRGB by that rule, as
// Format_RGB32; any other picture comes back as it was.
QImage greyToSrgb(const QImage& picture, const QByteArray& embedded);
// The same for a Format_Grayscale16 picture whose 16 bits are kept: Format_RGBX64 when it has
// a grey profile; without one its samples need no conversion and it comes back as it was.
QImage deepGreyToSrgb(const QImage& picture, const QByteArray& embedded);
// A picture of grey samples with alpha, which Qt's readers hand over as colour with alpha
// (Format_ARGB32 or Format_RGBA64, the grey in each of R, G and B), made sRGB by the same rule
// when `embedded` is a grey profile; its alpha stays as it was. Any other comes back as it was.
QImage seeThroughGreyToSrgb(const QImage& picture, const QByteArray& embedded);

// The pixels a file is to hold and the profile it is to embed (empty: none).
struct FileColors {
    QImage pixels;
    QByteArray profile;
};

// A file that says what its colours mean: one that can embed a profile gets the picture's own
// RGB profile, or `chosen` (an RGB profile the user picked; the colours are converted to it);
// one that cannot (or whose writer is told to embed none) gets its colours converted to sRGB,
// which is how every reader takes a file without a profile, `chosen` or not. `source` is the profile the
// picture's pixels are in; an empty or unusable one (CMYK, grey, damaged: the decoder already
// made sRGB of those, see samplesToSrgb) means they are sRGB, and no such profile is ever embedded.
FileColors forFile(const QImage& picture, const QByteArray& source, const QByteArray& chosen, bool canEmbed);

// The profile that says what a camera's colours are, from its EXIF: sRGB for ColorSpace 1 or
// none given, Adobe RGB for ColorSpace "uncalibrated" (0xFFFF) with InteropIndex "R03"; none
// (empty) for any other uncalibrated space, which no profile can be named for.
QByteArray profileForCameraColors(const MetadataItems& exif);

// What a file's EXIF can say of pixels in `profile` (empty: sRGB, as every reader takes a
// file without one): sRGB, Adobe RGB, or another space ("uncalibrated" with no name).
enum class ExifSpace { Srgb, AdobeRgb, Other };
ExifSpace exifSpaceOf(const QByteArray& profile);

// The profile the screen is matched to: the installed generic RGB profile, else sRGB.
ColorProfile displayProfile();

// The picture converted in place from its file's profile to the display profile; a picture
// without a usable RGB profile stays as it is.
void matchForDisplay(QImage& picture, const QByteArray& source);

} // namespace kelvara::ColorRule
