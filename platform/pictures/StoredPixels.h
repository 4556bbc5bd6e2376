#pragma once

#include "platform/pictures/PictureFormat.h"

#include <QImage>
#include <QString>

namespace kelvara {

// What a picture file's own pixels hold beyond the opaque 8-bit RGB picture the program
// decodes them into: what a file written from that picture would no longer have.
struct StoredPixels {
    bool transparency = false; // some pixel is not fully opaque
    bool deepChannels = false; // more than 8 bits a channel
    bool cmyk = false;         // the colours are printing inks
    bool richerThanDecoded() const { return transparency || deepChannels || cmyk; }
};

// Reads the file's header and, for the formats whose alpha only the pixels tell, decodes it
// once. A file that is no picture holds nothing more.
StoredPixels storedPixelsOf(const QString& path);

// Whether pictures of `format` hold more than 8 bits a channel.
bool holdsDeepSamples(QImage::Format format);

// Whether a JPEG's frame or a TIFF's first page holds printing inks (CMYK), by its header.
bool storedAsInks(const QString& path, PictureFormat format);

} // namespace kelvara
