#pragma once

#include "platform/pictures/PictureFormat.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace kelvara {

// Where a cell's thumbnail comes from, in this order: the file's cached thumbnail; for a
// camera-raw file (when raw files are told apart by name) the raw icon; else the decoded
// picture, whose thumbnail is then cached so the file need not be decoded next time.
// Safe to call on worker threads.
struct ThumbnailRequest {
    QString file;
    bool useRawIcon = false; // the file is camera raw and shows the raw icon
    QImage rawIcon;          // the raw icon, read once by the caller
};

struct Thumbnail {
    QImage picture;      // scaled to a longer side of 128; null when there is none
    bool decoded = false; // made from the picture itself (and cached)
};

Thumbnail thumbnailFor(const ThumbnailRequest& request);

// The pixels a decode for a picture fitted in `box` holds: formats that decode at a reduced
// size count that size, the others their whole picture.
qint64 decodePixels(PictureFormat format, QSize bounds, QSize box);

// The decoded picture of a file made small for a thumbnail, or null; counted for tests.
QImage decodeForThumbnail(const QString& file);
int thumbnailDecodeCount();

} // namespace kelvara
