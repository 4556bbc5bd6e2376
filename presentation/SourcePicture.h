#pragma once

#include <QImage>
#include <QString>

namespace kelvara {

// A source file of the web gallery or the index sheet as a picture: camera-raw files developed
// without white balance or factors and brought to the full size the decoder reports, any
// other file through the picture importer, its colours converted to sRGB. A null picture when
// none can be made.
QImage openSourcePicture(const QString& file);

// The same picture fitted in `longer` pixels (longer side), exactly as RatioScaleInPixels
// makes it of the whole picture, but a JPEG is decoded reduced where the codec can: a gallery
// or a sheet of camera photographs then decodes a fraction of their pixels. On the decoding
// pool it waits until its pixels fit in the pool's budget. A null picture when none can be
// made (or the run was dropped).
QImage openSourcePictureFitted(const QString& file, int longer);

// The whole picture's size as openSourcePicture() would give it; empty when none.
QSize sourcePictureSize(const QString& file);

} // namespace kelvara
