#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

// What a copy carries of its source file beside the pixels and the metadata: read from the
// file in one place (readSourceParts), or kept from it by whoever read it earlier.
struct SourceParts {
    QByteArray jpegSegments;   // a JPEG's own segments, or a GIF's comments as comment segments
    QByteArray imageResources; // a JPEG's, TIFF's or Photoshop file's Photoshop image resources
    QByteArray jpegTrailer;    // what another program keeps behind a JPEG's end
    // A JPEG's multi-picture index (PictureHeaders::jpegMultiPicture) of the pictures in its
    // trailer, carried with it.
    QByteArray jpegMultiPicture;
    qint64 multiPictureHeaderToEnd = 0;
};
// The parts of `source` as it is now: none for a file that is gone or holds none (read as
// the exporter reads them, in PictureExporter.cpp).
SourceParts readSourceParts(const QString& source);

} // namespace kelvara
