#pragma once

#include "platform/pictures/MetadataItems.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <optional>

namespace kelvara {

// The metadata a picture file carries for its user and a written copy keeps: the EXIF block,
// the IPTC datasets and the XMP packet (see MetadataReader::Result).
struct PictureTags {
    QByteArray exif;
    QByteArray iptc;
    QByteArray xmp;
    bool isEmpty() const { return exif.isEmpty() && iptc.isEmpty() && xmp.isEmpty(); }
};

// The one wrapper over Exiv2: a picture file's EXIF, IPTC and XMP metadata, its embedded ICC
// profile and the resolution and orientation its tags record. Exiv2 stays inside this class.
class MetadataReader {
public:
    struct Result {
        bool parsed = false;  // Exiv2 understood the file
        // The EXIF metadata as a TIFF-structured block (what a JPEG's APP1 holds after
        // "Exif\0\0"): the camera and picture tags, without the file's own image structure
        // (strips, tiles, sample layout), its embedded thumbnail or its ICC profile. Empty
        // when the file has none.
        QByteArray exifBlock;
        MetadataItems items;
        // The IPTC records (keywords, caption, credits...) as the IIM datasets a JPEG's
        // Photoshop segment holds; empty when the file has none.
        QByteArray iptcBlock;
        // The XMP packet (titles, ratings, keywords of other programs) as UTF-8 XML; empty
        // when the file has none.
        QByteArray xmpPacket;
        QByteArray iccProfile;  // empty when none
        // From the main image directory: pixels per inch (to a tenth), none when not given.
        std::optional<double> xResolution;
        std::optional<double> yResolution;
        int orientation = 1;
    };

    // Reads a regular file; never throws (a damaged or foreign file gives an empty result).
    static Result read(const QString& path);
    // The same from bytes in memory.
    static Result readBytes(const QByteArray& bytes);
    // Makes Exiv2 quiet and its XMP toolkit safe for several threads; done once, by every
    // user of Exiv2 before its first call.
    static void initializeExiv2();
    // Called with every file read() reads, on the reading thread: tests see which files are
    // read where. An empty watch restores none.
    using ReadWatch = std::function<void(const QString& path)>;
    static void setReadWatch(ReadWatch watch);
};

} // namespace kelvara
