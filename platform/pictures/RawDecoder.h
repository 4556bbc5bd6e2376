#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kelvara {

// The raw white balance codes.
enum RawWhiteBalance : int {
    RawWhiteBalanceNone = 0,    // neither the camera's balance nor an automatic one
    RawWhiteBalanceAuto = 1,
    RawWhiteBalanceCamera = 2,
};

// Decodes a camera-raw file with LibRaw: the developed picture, upright, Format_RGB32, or a
// null picture when the file cannot be decoded or its stated size is past the bound of
// PictureLimits.h (checked before LibRaw unpacks it). Sets width and height to the picture's full
// size (0 when the file is not a raw file LibRaw knows). The red and blue multipliers scale
// the chosen white balance, brightness scales the result; 1.0 changes nothing.
QImage OpenRawImage(const QString& file, int& width, int& height, int whiteBalance, double redMultiplier,
                    double blueMultiplier, double brightness);

// The full upright size of a camera-raw file's picture, read from its header without decoding;
// empty when the file is not a raw file LibRaw knows.
QSize rawPictureSize(const QString& file);

} // namespace kelvara
