#pragma once

#include <QByteArray>
#include <QList>
#include <QImage>
#include <QSize>

#include <optional>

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

// A written JPEG's head: the file as far as its first scan's data (segments, tables, frame and
// the scan's header) and an end of image, itself a JPEG that metadata and segment editors can
// rewrite without copying the pixels' bytes along with it.
struct Head {
    QByteArray bytes;
    qsizetype scanData = 0; // where the first scan's data starts in the whole file
    QByteArray scanHeader;  // that scan's header, marker included, as the whole file has it
    // The whole file's size less that of `bytes` (whose end of image stands in for the scans).
    qint64 beyond = 0;
};
// None when the file has no scan after well-formed segments.
std::optional<Head> headOf(const QByteArray& jpeg);

// `jpeg` with `head` (its Head rewritten) in place of its own, the pixels' bytes moved once
// within the file's own block, then `trailer`. False, `jpeg` left as it was, when `head`
// does not end with the scan header and end of image it was given.
bool putHead(QByteArray& jpeg, const Head& old, const QByteArray& head, const QByteArray& trailer);

// A written JPEG (the whole first picture of the file to be, the further pictures to follow
// it) with a source's multi-picture index (PictureHeaders::jpegMultiPicture) among its leading
// segments, the index's sizes and offsets made true of this file: the first picture's size is
// its own, and each further picture starts where it did behind the first one's end. `encoded`
// as it is when the index cannot be read or lists a picture that is not within the
// `trailerBytes` carried behind the first. `encoded` may be the picture's Head alone, `beyond`
// its Head's own.
QByteArray withMultiPictureIndex(const QByteArray& encoded, const QByteArray& segment, qint64 headerToEnd,
                                 qint64 trailerBytes, qint64 beyond = 0);

// Comment (COM) segments holding `texts`, a text too long for one segment spread over several.
QByteArray commentSegments(const QList<QByteArray>& texts);

} // namespace kelvara::JpegWriter
