#pragma once

#include "platform/export/MetadataWriter.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>

// Writes LZW TIFF files with libtiff, a band of rows at a time, the metadata put in as the
// file's own tags: a picture of any size costs a band of converted rows besides its pixels,
// never a copy of the picture or of the file.
namespace kelvara::TiffWriter {

// How the file stores each pixel: RGB, RGB with unassociated alpha, or grey.
enum class Samples { Rgb, Rgba, Grey };

struct Content {
    QImage picture; // the colours as the file holds them, in any format
    Samples samples = Samples::Rgb;
    int bitsPerSample = 8; // 8, or 16 for a picture of 16-bit samples
    int dotsPerMeterX = 0; // 0: no resolution
    int dotsPerMeterY = 0;
    QByteArray iccProfile; // empty: none
    MetadataWriter::TiffTags tags;
};

// The samples a picture is stored with: its alpha kept when `keepAlpha`, else composed over
// white; grey when `greyAllowed` and every pixel so composed is grey.
Samples samplesFor(const QImage& picture, bool keepAlpha, bool greyAllowed);

// Writes the whole file to `fd`, open for reading and writing and empty. Answers false at the
// first failure (`error` then says why), or as soon as `stop` is set; the file then holds a
// part of it.
bool write(int fd, const Content& content, QString* error = nullptr, const std::atomic<bool>* stop = nullptr);

// The same file in memory, for pictures small enough to hold twice; empty on a failure.
QByteArray encode(const Content& content);

} // namespace kelvara::TiffWriter
