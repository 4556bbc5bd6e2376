#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

namespace kelvara::test {

// One JPEG marker segment: marker, length, contents.
inline QByteArray jpegSegment(quint8 marker, const QByteArray& contents)
{
    const int length = int(contents.size()) + 2;
    const char head[4] = {char(0xff), char(marker), char(length >> 8), char(length & 0xff)};
    return QByteArray(head, 4) + contents;
}

// Segments of a camera's own, as cameras write them outside EXIF: a thermal camera's
// measurements in two APP1 "FLIR" pieces (one near the segment limit), an action camera's
// APP6, FlashPix in APP2, APP5 "RMETA" and a comment.
inline QByteArray cameraSegments()
{
    QByteArray measurements(65000, Qt::Uninitialized);
    for (int i = 0; i < measurements.size(); ++i)
        measurements[i] = char((i * 7 + i / 251) & 0xff);
    return jpegSegment(0xe1, QByteArray("FLIR\0\x01\x00\x02", 8) + measurements)
        + jpegSegment(0xe1, QByteArray("FLIR\0\x01\x01\x02", 8) + QByteArray("FFF\0raw thermal data", 20))
        + jpegSegment(0xe6, QByteArray("GoPro\0HERO", 10))
        + jpegSegment(0xe2, QByteArray("FPXR\0\x00\x01", 7) + QByteArray(40, 'x'))
        + jpegSegment(0xe5, QByteArray("RMETA\0", 6) + QByteArray("II*\0", 4))
        + jpegSegment(0xfe, QByteArray("shot on a test bench"));
}

// A JPEG of `picture` with `exif` (a TIFF structure; none when empty) and then `segments`
// right after its JFIF header, as a camera lays them out.
inline QByteArray jpegWithSegments(const QImage& picture, const QByteArray& segments, const QByteArray& exif = {})
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    if (!writer.write(picture) || jpeg.size() < 6 || quint8(jpeg[3]) != 0xe0)
        return {};
    const int afterJfif = 4 + ((quint8(jpeg[4]) << 8) | quint8(jpeg[5]));
    const QByteArray exifSegment = exif.isEmpty() ? QByteArray() : jpegSegment(0xe1, QByteArray("Exif\0\0", 6) + exif);
    return jpeg.left(afterJfif) + exifSegment + segments + jpeg.mid(afterJfif);
}

// Bytes that are no marker, which some programs leave between segments (here a line end after
// the EXIF segment); libjpeg reads on past them with a warning.
inline QByteArray strayBytes()
{
    return QByteArray("\r\n", 2);
}

// One camera segment repeated past the program's bound on a JPEG's own segments (32 MB in all).
inline QByteArray segmentsPastTheBound()
{
    const QByteArray big = jpegSegment(0xe1, QByteArray("FLIR\0", 5) + QByteArray(65000, 'm'));
    return big.repeated(32 * 1024 * 1024 / big.size() + 1);
}

// What other programs keep behind a JPEG's end: a cataloguing program's record (rotation and
// crop), then a second picture as a stereo camera stores it.
inline QByteArray jpegTrailer()
{
    QImage second(8, 6, QImage::Format_RGB32);
    second.fill(QColor(200, 40, 40));
    return QByteArray("CATALOGUE\0rotation=90;crop=1,2,3,4\0", 35) + jpegWithSegments(second, {});
}

// Whether none of the camera's APP segments reached a written file. (The comment's text may:
// Qt's readers and writers take it over as the picture's text, a PNG's "Description".)
inline bool holdsNoneOf(const QByteArray& written)
{
    for (const char* mark : {"FLIR", "GoPro", "FPXR", "RMETA"}) {
        if (written.contains(mark))
            return false;
    }
    return true;
}

} // namespace kelvara::test
