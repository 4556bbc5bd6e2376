#pragma once

#include "platform/pictures/ColorProfile.h"

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QRgba64>

namespace kelvara {

// Converts pictures' colours from one RGB profile to another (LittleCMS, perceptual intent).
// A world between profiles that cannot be used (CMYK, grey, damaged) is invalid and matches
// nothing: the picture stays as it was. A world from a decoder's ink or grey samples to an
// RGB profile converts rows of those samples into Format_RGB32 pixels.
class ColorWorld {
public:
    // The samples a decoder hands over, 8 bits each unless named otherwise.
    enum class Samples {
        Inks,         // C, M, Y, K, 0 meaning no ink
        InvertedInks, // C, M, Y, K stored inverted (255 meaning no ink), as Adobe's JPEGs hold them
        Grey,
        Grey16,       // 16 bits in the machine's order
    };

    // The pixels a world from samples writes.
    enum class Pixels { Rgb32, Rgbx64 };

    ColorWorld(const ColorProfile& source, const ColorProfile& destination);
    // From samples in a profile of their model (CMYK or grey) to an RGB profile.
    ColorWorld(Samples samples, const ColorProfile& source, const ColorProfile& destination,
               Pixels pixels = Pixels::Rgb32);
    ~ColorWorld();
    ColorWorld(const ColorWorld&) = delete;
    ColorWorld& operator=(const ColorWorld&) = delete;

    bool isValid() const { return transform_ != nullptr; }
    // Converts the picture in place (to Format_RGB32 or Format_ARGB32 first when it is in
    // another format; alpha is kept). A picture of 16-bit samples is converted at 16 bits, as
    // Format_RGBX64 or Format_RGBA64. False, the picture untouched, when the world is invalid.
    bool matchPicture(QImage& picture) const;
    // Converts `count` samples at `in` into opaque Format_RGB32 pixels at `out`; a world made
    // from samples only, for Pixels::Rgb32.
    void matchSamples(const void* in, QRgb* out, int count) const;
    // The same into opaque Format_RGBX64 pixels, for Pixels::Rgbx64.
    void matchSamples(const void* in, QRgba64* out, int count) const;

private:
    bool matchDeepPicture(QImage& picture) const;

    void* transform_ = nullptr;
    // What an RGB world was made from: a 16-bit picture gets a transform of its own.
    QByteArray source_;
    QByteArray destination_;
};

} // namespace kelvara
