#pragma once

#include <QImage>

class QPainter;

namespace kelvara::PictureScaler {

// Every resize in the program goes through here. The four returning functions answer a new
// opaque 32-bit picture (Format_RGB32, white under any transparency) into which the whole
// source is stretched, or a null picture when there is no source, a size asked for is 0 or
// less, or the picture cannot be made. A computed side is at least one pixel. None of them reports anything to the user.
//
// Sizes are computed in double precision, quotient first (side / 100.0, or side / other side),
// and cut toward zero only at the end, so 57 pixels at 100 percent give 56.
//
// Asked to keep the stored samples, they answer a picture with alpha or 16-bit samples in
// the same kind instead (alpha not premultiplied, resampled premultiplied so no dark fringe
// grows at the edges of transparent parts): for a file written in a format that holds them.
enum class Samples { Opaque, AsStored };

QImage ScaleInPixels(const QImage& picture, int width, int height, Samples samples = Samples::Opaque);
// trunc(W / 100 * percentX) x trunc(H / 100 * percentY)
QImage ScaleInPercent(const QImage& picture, int percentX, int percentY, Samples samples = Samples::Opaque);
// The size ScaleInPercent gives a picture of `size`; an empty size when a side would be less
// than 1 pixel or more than an int holds.
QSize SizeInPercent(QSize size, int percentX, int percentY);
// Longer side = size; a square counts as landscape.
QImage RatioScaleInPixels(const QImage& picture, int size, Samples samples = Samples::Opaque);
// The size RatioScaleInPixels gives a picture of `size`; empty when there is none.
QSize SizeInPixels(QSize size, int longer);
QImage RatioScaleInPercent(const QImage& picture, int percent, Samples samples = Samples::Opaque);

// A picture with alpha as premultiplied 16-bit samples (Format_RGBA64_Premultiplied), and
// back to straight ones (Format_RGBA64), sample by sample: Qt 6.4 multiplies 16-bit colours
// by their alpha twice when it converts, or paints on straight 16-bit samples. Null when the
// picture cannot be made.
QImage premultiplied64(const QImage& picture);
QImage unpremultiplied64(const QImage& premultiplied);

// The per cent of its pixels, in points, that a picture of `dpi` is printed at:
// trunc(72 / dpi * 100), or 72 / dpi * 100 exactly where that whole per cent is 0 (above
// 7200 dpi). A resolution of 0 or less counts as 72 dpi.
double printPercent(int dpi);
// Draws the picture for printing at its own resolution: at (x, y), sized by printPercent.
// The painter's state is left as it was.
void ScaleInDPI(const QImage& picture, int dpi, int x, int y, QPainter& graphics);

// The failure hook of the functions above: failures stay quiet.
void DisplayError();

} // namespace kelvara::PictureScaler
