#pragma once

#include "platform/pictures/ColorProfile.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace kelvara {

class PictureImporter;

// What a viewer knows of its file, to save the picture again the way it came and to show it
// in the right colours.
class ImageInfo {
public:
    QString codec;          // the codec type of the file's description ("jpeg", "png ")
    int VertResolution = 0; // pixels per inch, the fraction dropped
    int depth = 0;          // bits per pixel
    QByteArray metadata;    // the file's EXIF block; empty when it has none
    QByteArray iptc;        // its IPTC datasets and XMP packet, written back with the EXIF
    QByteArray xmp;
    QByteArray ColorSyncProfile; // the embedded ICC profile's bytes; empty when none
    int quality = 0;        // compression quality, 0 to 1024
    int HorizResolution = 0;
    QString type;           // the four-character file type ("JPEG", "PNGf")
    // A colour JPEG's chroma subsampling (see PictureHeaders::jpegChromaSampling), which its
    // saves keep; empty for any other file.
    QSize chromaSampling;

    // A quarter turn swaps what lies across and what lies down.
    void turnedAQuarter();
};

// What the viewer reads from a file when it opens.
struct ViewerFileInfo {
    ImageInfo info;
    bool HasProfile = false; // the file carries an embedded profile
    ColorProfile CSprofile;  // that profile, null when it cannot be read
};

// Reads a file's information; without a file, the defaults of a picture that was never
// saved (JPEG at quality 512, 24 bits, 72 pixels per inch). A file that cannot be opened as
// a picture keeps every field but its type at 0 or empty.
ViewerFileInfo readViewerFileInfo(const QString& file);
// The same from an importer already bound to the file: one that has decoded the picture
// gives its profile without decoding again.
ViewerFileInfo readViewerFileInfo(PictureImporter& importer);

} // namespace kelvara
