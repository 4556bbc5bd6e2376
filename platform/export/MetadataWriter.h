#pragma once

#include "platform/formats/ExportFormats.h"

#include <QByteArray>
#include <QSize>

#include <optional>

namespace kelvara::MetadataWriter {

// Puts an ICC profile and an EXIF block into an encoded JPEG, TIFF, PNG, Photoshop or
// JPEG 2000 file held in memory, without touching its pixel data (a profile given replaces
// the one the file had). Empty arguments are left out. The EXIF block is a TIFF structure,
// with or without the "Exif\0\0" prefix of a JPEG segment; it is renewed for the picture it
// now describes: Orientation 1 (the pixels are upright now), the pixel dimensions of
// `pixelSize`, the resolution when one is given (> 0), and no embedded thumbnail (it would
// show the old picture). A block that cannot be read or written is dropped. Answers none when
// the file cannot be rewritten, or `format` is not one of those five.
std::optional<QByteArray> insert(ExportFormat format, const QByteArray& encoded,
                                 const QByteArray& iccProfile,
                                 const QByteArray& exif, QSize pixelSize, double horizontalDpi,
                                 double verticalDpi);

// The row of an encoded file whose metadata `insert` can rewrite, by its content.
std::optional<ExportFormat> insertableFormatOf(const QByteArray& encoded);

} // namespace kelvara::MetadataWriter
