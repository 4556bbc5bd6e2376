#pragma once

#include <QByteArray>
#include <QImage>

namespace kelvara::MayaIffWriter {

// A Maya IFF picture: FOR4/CIMG with a 32-byte TBHD header and a TBMP form of 64 x 64 tiles,
// 8 bits a channel, tile rows counted from the bottom, each tile run-length coded channel by
// channel unless that would not make it smaller. RGB only, or RGBA when `withAlpha` is set and
// the picture has an alpha channel. Empty for a null picture or one of more than 65535 tiles.
QByteArray encode(const QImage& picture, bool withAlpha = false);

} // namespace kelvara::MayaIffWriter
