#pragma once

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kelvara::test {

// What a reader other than the program's finds in a written picture file: its bits a channel,
// whether it has alpha, and its pixels at 16 bits a channel (Format_RGBA64, not premultiplied;
// opaque where the file has no alpha). PNG through libpng, TIFF through libtiff, JPEG through
// Qt's reader; none when the file cannot be read.
struct SamplesRead {
    int depth = 0;
    bool alpha = false;
    QImage pixels;
};
std::optional<SamplesRead> samplesOf(const QString& path);

// Premultiplied 16-bit pixels (Format_RGBA64_Premultiplied), multiplied sample by sample:
// Qt 6.4's own conversion multiplies by alpha twice. A premultiplied picture stays as it is.
inline QImage premultiplied(const QImage& picture)
{
    if (picture.format() == QImage::Format_RGBA64_Premultiplied)
        return picture;
    QImage result = picture.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = line[x].premultiplied();
    }
    return QImage(result.constBits(), result.width(), result.height(), result.bytesPerLine(),
                  QImage::Format_RGBA64_Premultiplied)
        .copy();
}

// The largest difference of one premultiplied 16-bit channel between two pictures of one
// size, -1 when their sizes differ: transparent pixels of any colour count as equal.
inline int largestPremultipliedDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage pa = premultiplied(a);
    const QImage pb = premultiplied(b);
    int largest = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgba64*>(pa.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgba64*>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x) {
            largest = std::max({largest, std::abs(la[x].red() - lb[x].red()), std::abs(la[x].green() - lb[x].green()),
                                std::abs(la[x].blue() - lb[x].blue()), std::abs(la[x].alpha() - lb[x].alpha())});
        }
    }
    return largest;
}

// Writes a Format_RGBA64 picture as a PNG (Qt's writer) or a TIFF (libtiff, alpha not
// premultiplied), by the extension, `depth` 8 or 16 bits a channel, with or without alpha.
bool writeSamples(const QImage& picture, int depth, bool alpha, const QString& path);

} // namespace kelvara::test
