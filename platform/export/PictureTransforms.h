#pragma once

#include <QImage>

namespace kelvara {

// Turns and mirrors. Each answers a new picture and leaves its argument as it was; every
// pixel keeps its colour, and the resolution and colour space go with the picture.
QImage mic_Rotate90(const QImage& picture);  // a quarter turn clockwise
QImage mic_Rotate180(const QImage& picture); // half a turn
QImage mic_Rotate270(const QImage& picture); // a quarter turn counter-clockwise
QImage mic_FlipH(const QImage& picture);     // left to right
QImage mic_FlipV(const QImage& picture);     // top to bottom

// The picture composed over white, as Format_RGB32, or as Format_RGBX64 for `deep`. A picture
// of 16-bit samples is composed by arithmetic: Qt's painter mixes 64-bit pixels wrongly.
QImage laidOnWhite(const QImage& picture, bool deep);

} // namespace kelvara
