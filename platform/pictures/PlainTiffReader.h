#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// The TIFFs a scanner or a raw converter writes most: one upright picture of 8-bit RGB or grey,
// uncompressed, in strips. Their pixels are read in large pieces and spread into the picture by
// a few threads, where Qt's reader goes row by row through buffers of its own.
//
// None when the file is of another kind (compressed, tiled, planar, with alpha, 16-bit,
// turned, damaged...): the caller reads it the usual way. A picture that was read is the
// one Qt's reader gives (Format_RGB32 or Format_Grayscale8, with its resolution and colour
// space). `progress` is given the part read and answers true to abort; an abort gives a
// null picture, and so do a picture past the bound of PictureLimits.h (checked before any of
// its memory is taken) and a file cut short while it is read.
std::optional<QImage> readPlainTiff(const QString& path, const std::function<bool(double)>& progress = {});

} // namespace kelvara
