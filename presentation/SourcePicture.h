#pragma once

#include <QImage>
#include <QString>

namespace kelvara {

// A source file of the web gallery or the index sheet as a picture: camera-raw files developed
// without white balance or factors and brought to the full size the decoder reports, any
// other file through the picture importer, its colours converted to sRGB. A null picture when
// none can be made.
QImage openSourcePicture(const QString& file);

} // namespace kelvara
