#pragma once

#include <QImage>
#include <QString>

namespace kelvara::CellPictures {

// What a thumbnail cell can show. Cells are 128 x 148: a grey square of 128 x 128 over the
// strip the name label covers.

// A grey square and nothing else: the cell of a picture whose thumbnail is still to come.
QImage placeholder();
// The grey square with a thumbnail scaled to a longer side of 128 and centred on it; the
// thumbnail's transparent parts let the grey show.
QImage cellPicture(const QImage& thumbnail);
// The folder icon at half size, centred 10 pixels above the middle of the cell.
QImage folderPicture();
// The picture camera-raw files show: "raw_icon.icns" from the program's resources folder,
// else from beside the program; null when neither can be read.
QImage rawIcon();

} // namespace kelvara::CellPictures
