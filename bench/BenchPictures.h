#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace kelvara::bench {

// A picture with the detail of a photograph: soft gradients, shapes with hard edges, and
// fine grain, so the JPEG is as large and as slow to decode as a camera's. The same seed
// gives the same picture.
QImage photoLike(int width, int height, unsigned seed);

// The path of the i-th camera picture in folder (IMG_0000.jpg on; IMG_0000.tif for "tiff").
QString cameraPicturePath(const QString& folder, int i, const QByteArray& format = "jpeg");

// Writes the first count camera pictures of the given size and format ("jpeg", with a
// camera's EXIF block and preview, or "tiff": uncompressed 8-bit RGB, as a scanner writes)
// into folder, keeping those already there so later runs reuse them; returns how many it
// wrote.
int makeCameraPictures(const QString& folder, int count, QSize size, const QByteArray& format = "jpeg");

} // namespace kelvara::bench
