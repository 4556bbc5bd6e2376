#pragma once

#include <QImage>
#include <QString>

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

// Writes a Format_RGBA64 picture as a PNG (Qt's writer) or a TIFF (libtiff, alpha not
// premultiplied), by the extension, `depth` 8 or 16 bits a channel, with or without alpha.
bool writeSamples(const QImage& picture, int depth, bool alpha, const QString& path);

} // namespace kelvara::test
