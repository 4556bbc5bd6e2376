#pragma once

#include <QByteArray>
#include <QPointF>

#include <optional>

class QIODevice;

namespace kelvara {

// Facts read straight from a file's own header fields, where the decoding libraries do not
// give them exactly: resolutions (in pixels per inch, to a tenth) and compression quality.
class PictureHeaders {
public:
    // A JPEG's JFIF density; a density without unit counts as 72 x 72. None without JFIF.
    static std::optional<QPointF> jpegResolution(QIODevice& device);
    // The IJG quality (1 to 100) that the file's luminance quantisation table matches best;
    // none when the file has no table.
    static std::optional<int> jpegQuality(QIODevice& device);
    // A PNG's pHYs chunk when it is in metres; none otherwise.
    static std::optional<QPointF> pngResolution(QIODevice& device);
    // A BMP's pixels per metre; none when both are 0.
    static std::optional<QPointF> bmpResolution(const QByteArray& head);
    // True when a JPEG 2000 file codes its pictures with the reversible (lossless) wavelet.
    static bool jpeg2000Reversible(QIODevice& device);
    // True when a WebP file is coded losslessly.
    static bool webpLossless(const QByteArray& head);

    // Dots per metre to pixels per inch, rounded to a tenth, so 11811 dpm reads 300.
    static double dpmToPpi(double dotsPerMetre);
};

} // namespace kelvara
