#pragma once

#include "platform/pictures/PictureFormat.h"

#include <QImage>
#include <QString>

namespace kelvara {

// What a picture file's own pixels hold beyond the opaque 8-bit RGB picture the program
// decodes them into: what a file written from that picture would no longer have.
// Read as a set: what a copy in some format would lose is one too (see lostBy), and whoever
// asks about it goes through any() and the set operations, so a new item needs no caller changed.
struct StoredPixels {
    bool transparency = false; // some pixel is not fully opaque
    bool deepChannels = false; // more than 8 bits a channel
    bool cmyk = false;         // the colours are printing inks
    bool any() const { return transparency || deepChannels || cmyk; }
    bool richerThanDecoded() const { return any(); }
    // Every item: what a format that holds nothing of them would lose.
    static StoredPixels everything() { return {true, true, true}; }
    StoredPixels operator|(const StoredPixels& other) const
    {
        return {transparency || other.transparency, deepChannels || other.deepChannels, cmyk || other.cmyk};
    }
    StoredPixels operator&(const StoredPixels& other) const
    {
        return {transparency && other.transparency, deepChannels && other.deepChannels, cmyk && other.cmyk};
    }
    // The items of this set that `other` does not have.
    StoredPixels without(const StoredPixels& other) const
    {
        return {transparency && !other.transparency, deepChannels && !other.deepChannels, cmyk && !other.cmyk};
    }
    bool operator==(const StoredPixels&) const = default;
};

// Reads the file's header and, for the formats whose alpha only the pixels tell, decodes it
// once; only when `wanted` asks about transparency. A file that is no picture holds nothing more.
StoredPixels storedPixelsOf(const QString& path, const StoredPixels& wanted = StoredPixels::everything());

// Whether pictures of `format` hold more than 8 bits a channel.
bool holdsDeepSamples(QImage::Format format);

// Whether a JPEG's frame or a TIFF's first page holds printing inks (CMYK), by its header.
bool storedAsInks(const QString& path, PictureFormat format);

// Whether the file's colours are inks or grey samples with a grey profile, which the colour
// rule converts from their profile (see ColorRule::samplesToSrgb). The header tells inks and
// grey; only a grey picture's profile is read, so an RGB picture costs one small read.
bool inksOrProfiledGrey(const QString& path);

} // namespace kelvara
