#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace kelvara::JpegWriter {

// A baseline JFIF file of `pixels` (grey pictures as one channel, others as colour) at a
// libjpeg quality of 0 to 100, the resolution in dots per inch from the picture's own.
// Colour is stored at half the chroma resolution below 100, as photographs usually are, or
// as `chroma` says when it is given (the luma samples one chroma sample covers across and
// down, as PictureHeaders::jpegChromaSampling reads them: a JPEG written again keeps its own);
// at 100 every pixel keeps its own colour (4:4:4), so saturated edges come back as they were.
// Empty when the picture is null or cannot be encoded.
QByteArray encode(const QImage& pixels, int quality, QSize chroma = QSize());

} // namespace kelvara::JpegWriter
