#pragma once

#include <QByteArray>
#include <QList>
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

// A written JPEG with `segments` (whole APPn and comment segments, markers included, as
// PictureHeaders::jpegOwnSegments gives them) after its own leading APPn and comment
// segments, ahead of its tables and frame. `encoded` as it is when there are none to add.
QByteArray withSegments(const QByteArray& encoded, const QByteArray& segments);

// A written JPEG (the whole first picture of the file to be, the further pictures to follow
// it) with a source's multi-picture index (PictureHeaders::jpegMultiPicture) among its leading
// segments, the index's sizes and offsets made true of this file: the first picture's size is
// its own, and each further picture starts where it did behind the first one's end. `encoded`
// as it is when the index cannot be read or lists a picture that is not within the
// `trailerBytes` carried behind the first.
QByteArray withMultiPictureIndex(const QByteArray& encoded, const QByteArray& segment, qint64 headerToEnd,
                                 qint64 trailerBytes);

// Comment (COM) segments holding `texts`, a text too long for one segment spread over several.
QByteArray commentSegments(const QList<QByteArray>& texts);

} // namespace kelvara::JpegWriter
