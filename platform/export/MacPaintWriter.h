#pragma once

#include <QByteArray>
#include <QImage>

namespace kelvara {

// A MacPaint document is always 576 x 720 pixels at 1 bit. A picture is fitted into it so:
// scaled down (smoothly, keeping its proportions) when it is wider or taller than the page,
// never enlarged; placed at the top left on white; then every pixel darker than half grey
// (luminance below 128, after composing any transparency over white) becomes black.
namespace MacPaintWriter {

inline constexpr int pageWidth = 576;
inline constexpr int pageHeight = 720;

// The page as it will be stored, Format_Mono, colour 1 = black.
QImage fitToPage(const QImage& picture);
// A plain MacPaint file (no MacBinary wrapper): a 512-byte header, then 720 rows of 72 bytes,
// each row PackBits-compressed on its own. Empty for a null picture.
QByteArray encode(const QImage& picture);

} // namespace MacPaintWriter

// PackBits, as MacPaint and TIFF use it: 0..127 = that many plus one literal bytes follow,
// 129..255 = the next byte repeated 257 - n times.
QByteArray packBits(const QByteArray& row);

} // namespace kelvara
