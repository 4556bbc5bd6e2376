#pragma once

#include "platform/formats/ExportFormats.h"

#include <QByteArray>
#include <QSize>

#include <optional>
#include <vector>

namespace kelvara::MetadataWriter {

// What a written file carries besides its pixels; an empty member is left out.
struct Carried {
    QByteArray iccProfile;
    QByteArray exif; // a TIFF structure, with or without the "Exif\0\0" prefix of a JPEG segment
    QByteArray iptc; // IIM datasets
    QByteArray xmp;  // an XMP packet
    // A source's Photoshop image resources (PictureHeaders::imageResourcesOf) for a JPEG,
    // TIFF or Photoshop file, which gets them as imageResourcesWith makes them of its IPTC.
    QByteArray imageResources;
};

// A source's image resources as a written file carries them: each one byte for byte and in
// order, but its IPTC resource holding `iptc` (the datasets the file is written with; added
// last when the source had none, left out when there are none) and the IPTC digest made true
// of them (left out with them), and without its colour profile (the file has its own). IPTC
// the metadata library cannot find in the block (PictureHeaders::holdsUnreadIptc) stays as
// the source had it, with its digest, when the file is written with none.
QByteArray imageResourcesWith(const QByteArray& source, const QByteArray& iptc);

// Puts an ICC profile and the EXIF, IPTC and XMP metadata into an encoded JPEG, TIFF, PNG,
// Photoshop or JPEG 2000 file held in memory, without touching its pixel data (a profile
// given replaces the one the file had). EXIF and XMP are renewed for the picture they now
// describe: Orientation 1 (the pixels are upright now), the EXIF colour space of the pixels
// (the profile given; none: sRGB), the pixel dimensions of `pixelSize`,
// the resolution when one is given (> 0), and no embedded thumbnail (it would show the old
// picture). A block that cannot be read or written is dropped. Answers none when the file
// cannot be rewritten, or `format` is not one of those five.
std::optional<QByteArray> insert(ExportFormat format, const QByteArray& encoded, const Carried& carried,
                                 QSize pixelSize, double horizontalDpi, double verticalDpi);

// One EXIF field as a TIFF directory holds it.
struct TiffField {
    enum class Directory { Image, Photo, Gps, Interoperability };
    Directory directory;
    quint16 tag;
    quint16 type;                // the TIFF field type the block gave it
    std::vector<double> numbers; // the values of a numeric field (a rational as its quotient)
    QByteArray bytes;            // the values of a text, byte or undefined field
};

// The metadata for a TIFF writer that puts it in as tags of its own, renewed as `insert`
// renews it for a TIFF: the EXIF block's fields of the image, Exif, GPS and interoperability
// directories, the
// IPTC datasets and the XMP packet. A block that cannot be read is left out.
struct TiffTags {
    std::vector<TiffField> exif;
    QByteArray iptc;
    QByteArray xmp;
    QByteArray imageResources; // the Photoshop tag's block
    // The same EXIF written whole by Exiv2 (a TIFF structure) for a writer that lays it at the
    // very start of its file: every offset in its Exif, GPS and interoperability directories,
    // the maker note's own included, then holds as it is, and Exiv2 has made the maker notes
    // of the cameras it knows right for where they lie. `exif` then gives only the image
    // directory's fields. Empty when the block could not be written; `exif` leaves the maker
    // note out, since its offsets would point nowhere.
    QByteArray exifBlock;
    bool exifBlockBigEndian = false;
    quint32 exifDirectoryAt = 0; // in the block; 0: none
    quint32 gpsDirectoryAt = 0;
};
TiffTags tiffTags(const Carried& carried, QSize pixelSize, double horizontalDpi, double verticalDpi);

// The row of an encoded file whose metadata `insert` can rewrite, by its content.
std::optional<ExportFormat> insertableFormatOf(const QByteArray& encoded);

} // namespace kelvara::MetadataWriter
