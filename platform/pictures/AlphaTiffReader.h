#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// TIFFs of 8-bit RGB or grey with an unassociated alpha sample, read as they are stored, as
// Format_ARGB32: Qt's reader gives them premultiplied, which loses the colour of whatever is
// nearly or wholly clear.
//
// None when the file is of another kind (tiled, planar, associated alpha, 16-bit, turned...)
// or cannot be read whole: the caller reads it the usual way. `progress` is given the part
// read and answers true to abort, which gives a null picture, as does a picture past the bound
// of PictureLimits.h (checked before any of its memory is taken).
std::optional<QImage> readUnassociatedAlphaTiff(const QString& path, const std::function<bool(double)>& progress = {});

} // namespace kelvara
