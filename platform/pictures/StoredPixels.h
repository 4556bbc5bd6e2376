#pragma once

#include "platform/pictures/PictureFormat.h"

#include <QImage>
#include <QString>

namespace kelvara {

// What a picture file holds beyond the opaque 8-bit RGB picture the program decodes it into
// (in its pixels, and a JPEG's own segments beside them): what a file written from that
// picture would no longer have.
// Read as a set: what a copy in some format would lose is one too (see lostBy), and whoever
// asks about it goes through any() and the set operations, so a new item needs no caller changed.
struct StoredPixels {
    bool transparency = false; // some pixel is not fully opaque
    bool deepChannels = false; // more than 8 bits a channel
    bool cmyk = false;         // the colours are printing inks
    // A JPEG's segments of its camera or program outside EXIF, IPTC and XMP (see
    // PictureHeaders::jpegOwnSegments): only a JPEG of the same pixel grid carries them.
    bool ownSegments = false;
    // A GIF's comment: a JPEG carries it as its own comment, whatever was done to the pixels.
    bool comment = false;
    // A JPEG's own segments that no copy carries: behind a damaged segment, or more than
    // PictureHeaders::kJpegOwnSegmentsBound of them. Every copy loses them.
    bool uncarriedSegments = false;
    // The Photoshop image resources beside IPTC of a JPEG, a TIFF (its Photoshop tag) or a
    // Photoshop file (a clipping path, the copyright flag, print settings; see
    // PictureHeaders::holdsOwnImageResources): they too describe the pixels as the file lays
    // them out, and only a JPEG, TIFF or Photoshop file carries them.
    bool imageResources = false;
    // What another program keeps behind a JPEG's picture (PictureHeaders::jpegTrailer): only a
    // JPEG of the same pixel grid carries it, as it carries the file's own segments.
    bool trailer = false;
    // Further pictures among it (a stereo camera's second view, a multi-picture file's others):
    // lost with it, and named apart.
    bool furtherPictures = false;
    // A trailer past PictureHeaders::kJpegTrailerBound: every copy loses it.
    bool uncarriedTrailer = false;
    // IPTC only the Photoshop block holds, where the metadata library cannot find it
    // (PictureHeaders::holdsUnreadIptc): carried with the block's other resources, never
    // written again.
    bool unreadIptc = false;
    bool any() const
    {
        return transparency || deepChannels || cmyk || ownSegments || comment || uncarriedSegments || imageResources
            || trailer || furtherPictures || uncarriedTrailer || unreadIptc;
    }
    // The pixels themselves hold more than the decoded picture (the segments lie beside them).
    bool richerThanDecoded() const { return transparency || deepChannels || cmyk; }
    // Every item: what a format that holds nothing of them would lose.
    static StoredPixels everything() { return {true, true, true, true, true, true, true, true, true, true, true}; }
    StoredPixels operator|(const StoredPixels& other) const
    {
        return {transparency || other.transparency, deepChannels || other.deepChannels, cmyk || other.cmyk,
                ownSegments || other.ownSegments, comment || other.comment, uncarriedSegments || other.uncarriedSegments,
                imageResources || other.imageResources, trailer || other.trailer,
                furtherPictures || other.furtherPictures, uncarriedTrailer || other.uncarriedTrailer,
                unreadIptc || other.unreadIptc};
    }
    StoredPixels operator&(const StoredPixels& other) const
    {
        return {transparency && other.transparency, deepChannels && other.deepChannels, cmyk && other.cmyk,
                ownSegments && other.ownSegments, comment && other.comment, uncarriedSegments && other.uncarriedSegments,
                imageResources && other.imageResources, trailer && other.trailer,
                furtherPictures && other.furtherPictures, uncarriedTrailer && other.uncarriedTrailer,
                unreadIptc && other.unreadIptc};
    }
    // The items of this set that `other` does not have.
    StoredPixels without(const StoredPixels& other) const
    {
        return {transparency && !other.transparency, deepChannels && !other.deepChannels, cmyk && !other.cmyk,
                ownSegments && !other.ownSegments, comment && !other.comment,
                uncarriedSegments && !other.uncarriedSegments, imageResources && !other.imageResources,
                trailer && !other.trailer, furtherPictures && !other.furtherPictures,
                uncarriedTrailer && !other.uncarriedTrailer, unreadIptc && !other.unreadIptc};
    }
    bool operator==(const StoredPixels&) const = default;
};

// Reads the file's header and, for the formats whose alpha only the pixels tell, decodes it
// once, only when `wanted` asks about transparency; a JPEG's own segments and a GIF's comment
// are looked for only when `wanted` asks about them. A file that is no picture holds nothing more.
StoredPixels storedPixelsOf(const QString& path, const StoredPixels& wanted = StoredPixels::everything());
// The same by the header alone, never decoding: a picture whose header states an alpha
// channel is taken to use it (a palette's transparent entries are not seen).
StoredPixels storedPixelsByHeader(const QString& path);

// Whether a picture of `size`, decoded upright from the file, lies on the file's own pixel
// grid: the file is not turned or flipped by its orientation and holds a picture of that size.
// What a file's own segments, trailer and Photoshop resources describe stays true only for
// such a picture; false for a file that has none of them (no JPEG, TIFF or Photoshop file).
bool onStoredGrid(const QString& path, QSize size);

// The formats whose files keep something a copy of their pixels as stored carries: a JPEG's
// own segments and trailer, the Photoshop resources of a JPEG, TIFF or Photoshop file.
bool keepsBesidePixels(PictureFormat format);

// Whether pictures of `format` hold more than 8 bits a channel.
bool holdsDeepSamples(QImage::Format format);

// Whether a JPEG's frame or a TIFF's first page holds printing inks (CMYK), by its header.
bool storedAsInks(const QString& path, PictureFormat format);

// Whether the file's colours are inks or grey samples with a grey profile, which the colour
// rule converts from their profile (see ColorRule::samplesToSrgb). The header tells inks and
// grey; only a grey picture's profile is read, so an RGB picture costs one small read.
bool inksOrProfiledGrey(const QString& path);

} // namespace kelvara
