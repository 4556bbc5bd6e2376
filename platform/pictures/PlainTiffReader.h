#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// The TIFFs a scanner or a raw converter writes most: one upright picture of 8-bit RGB or grey,
// uncompressed, in strips. Their pixels are read straight from the mapped file into the
// picture, which Qt's reader would first copy through read() into buffers of its own: for a
// picture of a hundred megapixels that copy is a third of the time.
//
// None when the file is of another kind (compressed, tiled, planar, with alpha, 16-bit,
// turned, damaged...): the caller reads it the usual way. A picture that was read is the
// one Qt's reader gives (Format_RGB32 or Format_Grayscale8, with its resolution and colour
// space). `progress` is given the part read and answers true to abort; an abort gives a
// null picture.
std::optional<QImage> readPlainTiff(const QString& path, const std::function<bool(double)>& progress = {});

} // namespace kelvara
