#pragma once

#include "platform/pictures/ColorProfile.h"

#include <QImage>

namespace kelvara {

// Converts pictures' colours from one RGB profile to another (LittleCMS, perceptual intent).
// A world between profiles that cannot be used (CMYK, grey, damaged) is invalid and matches
// nothing: the picture stays as it was.
class ColorWorld {
public:
    ColorWorld(const ColorProfile& source, const ColorProfile& destination);
    ~ColorWorld();
    ColorWorld(const ColorWorld&) = delete;
    ColorWorld& operator=(const ColorWorld&) = delete;

    bool isValid() const { return transform_ != nullptr; }
    // Converts the picture in place (to Format_RGB32 or Format_ARGB32 first when it is in
    // another format; alpha is kept). False, the picture untouched, when the world is invalid.
    bool matchPicture(QImage& picture) const;

private:
    void* transform_ = nullptr;
};

} // namespace kelvara
