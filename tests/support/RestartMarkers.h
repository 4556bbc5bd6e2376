#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace kelvara::test {

// A baseline JPEG of `picture` at quality 90 with the standard Huffman tables and a restart
// marker after every row of blocks, as many cameras write them.
inline QByteArray jpegWithRestarts(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < rgb.height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// Where a JPEG's restart marker `n` (from 0) of its scan lies; -1 when it has none so far.
inline qsizetype restartMarker(const QByteArray& jpeg, int n)
{
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    if (scan < 0)
        return -1;
    // In the scan's data a 0xFF is always followed by a stuffed zero, or begins a marker.
    for (qsizetype at = scan + 2 + ((quint8(jpeg[scan + 2]) << 8) | quint8(jpeg[scan + 3])); at + 1 < jpeg.size(); ++at) {
        if (quint8(jpeg[at]) == 0xff && (quint8(jpeg[at + 1]) & 0xf8) == 0xd0 && n-- == 0)
            return at;
    }
    return -1;
}

// `jpeg` as another program leaves it that writes `other` into it in place from `other`'s
// restart marker `n` on, where `jpeg`'s own marker `n` lies, up to its size (zeros behind):
// the upper rows of one picture and the lower of the other, read without a fault. Of two
// JPEGs of one size written alike (jpegWithRestarts), `other` the simpler. Empty when either
// has no such marker or `other`'s rest does not fit.
inline QByteArray splicedAtRestart(const QByteArray& jpeg, const QByteArray& other, int n, qsizetype* at = nullptr)
{
    const qsizetype from = restartMarker(jpeg, n);
    const qsizetype otherFrom = restartMarker(other, n);
    if (from < 0 || otherFrom < 0 || from + other.size() - otherFrom > jpeg.size())
        return {};
    if (at)
        *at = from;
    QByteArray spliced = jpeg.left(from) + other.mid(otherFrom);
    return spliced + QByteArray(jpeg.size() - spliced.size(), '\0');
}

} // namespace kelvara::test
