#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/pictures/jpeg/JpegQuarterDecoder.h"

namespace kelvara::JpegReducedDecoder {

// Decodes a colour JPEG straight into a Format_RGB32 picture at the smallest of the codec's
// reduced sizes (1/8 to 8/8 of each side) that still reaches `minimum` (stored orientation,
// nothing turned). Each thread keeps its last picture's pixels for the next one of the same
// size, so a run of camera photographs does not ask the kernel for fresh memory each time.
// A null picture when the file is not a colour JPEG this path takes (grey, CMYK, damaged):
// the caller then decodes it the ordinary way.
// With `spread`, a picture reduced to 1/4 (a camera photograph on a screen) has its one scan
// decoded by several threads at once: for a picture the user waits for, not for thumbnails,
// which fill the threads one file each.
QImage decode(const QString& path, QSize minimum, const SpreadWork& spread = {});

// The reduced size decode() gives a stored picture of `stored` for `minimum`.
QSize reducedSize(QSize stored, QSize minimum);

} // namespace kelvara::JpegReducedDecoder
