#pragma once

#include <QString>

namespace kelvara {

// What a picture file says about its picture, as the information window lists it and the
// viewer keeps it for saving.
struct ImageDescription {
    QString codecType;  // four characters, e.g. "jpeg", "png "
    QString codecName;  // e.g. "JPEG"
    QString vendor;     // the library that decodes the format
    QString fileType;   // the four-character file type, e.g. "JPEG", "jp2 ", "GIFf"
    // Bits per pixel of the stored picture: 1 black and white, 8 palette or grey,
    // 16 grey with 16 bits, 24 colour, 32 colour with alpha, 48 and 64 for 16-bit channels.
    int depth = 0;
    int width = 0;  // upright, as the picture is delivered
    int height = 0;
    // Pixels per inch, to a tenth: dots per metre (how the libraries keep it) are rounded
    // back, so 300 dpi reads 300, not 299.99; 72 where the file has no resolution.
    double horizontalResolution = 72.0;
    double verticalResolution = 72.0;
    int spatialQuality = 0;  // 0 to 1024, 1024 lossless
    int temporalQuality = 0;
    int version = 0;
    int revisionLevel = 0;
    int frameCount = 1;
};

} // namespace kelvara
