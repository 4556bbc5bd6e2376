#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace kelvara::test {

// An opaque picture whose every pixel differs from its neighbours, so a lost, doubled or
// swapped row, column or channel shows.
QImage patternPicture(int width, int height);
// A smooth opaque picture, for lossy formats.
QImage gradientPicture(int width, int height);

// The largest difference of one channel between two pictures of the same size (-1 when the
// sizes differ).
int largestChannelDifference(const QImage& a, const QImage& b);

// Decodes with Qt's own readers.
QImage readWithQt(const QString& path);
// Decodes from memory with ImageMagick, the coder named.
QImage readWithMagick(const QString& path, const char* coder);
// The horizontal resolution ImageMagick reads, in pixels per inch.
double resolutionWithMagick(const QString& path, const char* coder);
// The ICC profile ImageMagick reads.
QByteArray iccProfileWithMagick(const QString& path, const char* coder);
// Decodes with a netpbm converter (for example "jpegtopnm"), independent of Qt and ImageMagick.
// A null picture when the tool fails; `missing` is set when it is not installed.
QImage readWithNetpbm(const QString& tool, const QString& path, bool* missing = nullptr);

// An sRGB ICC profile made by LittleCMS; `wide` gives another, with Adobe RGB primaries.
QByteArray makeIccProfile(bool wide = false);
// An EXIF block (TIFF structure, no "Exif" prefix) with Make "Kelvara Test", Orientation 6
// (or `orientation`), pixel dimensions 4000 x 3000, resolution 72 and an embedded JPEG thumbnail.
QByteArray makeExifBlock(quint16 orientation = 6);

struct ExifFacts {
    QString make;
    long orientation = -1;
    long pixelX = -1, pixelY = -1;
    bool thumbnail = false;
    long colorSpace = -1;   // Exif.Photo.ColorSpace
    QString interopIndex;   // Exif.Iop.InteroperabilityIndex, empty when none
};
// What Exiv2 finds in a written file; none when it finds no EXIF.
std::optional<ExifFacts> exifFactsOf(const QString& path);
// The ICC profile Exiv2 finds in a written file.
QByteArray iccProfileInFile(const QString& path);

QByteArray fileBytes(const QString& path);

} // namespace kelvara::test
