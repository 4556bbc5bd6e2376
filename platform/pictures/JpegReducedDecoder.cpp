#include "platform/pictures/JpegReducedDecoder.h"

#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kelvara::JpegReducedDecoder {

namespace {

constexpr int kDenominator = 8;

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

// Counts warnings (libjpeg's own emit_message does), prints nothing.
void quiet(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

int ceilScaled(int side, int numerator)
{
    return int((qint64(side) * numerator + kDenominator - 1) / kDenominator);
}

int smallestNumerator(QSize stored, QSize minimum)
{
    for (int numerator = 1; numerator < kDenominator; ++numerator) {
        if (ceilScaled(stored.width(), numerator) >= minimum.width() &&
            ceilScaled(stored.height(), numerator) >= minimum.height())
            return numerator;
    }
    return kDenominator;
}

// Pictures up to this size are kept by their thread for the next decode (32 MiB a thread):
// the reduced decodes of a batch to screen sizes fit, a whole camera picture is not held.
constexpr qint64 kKeptPixels = 8LL * 1000 * 1000;

// The picture to decode into: this thread's last one when it has the size and nobody holds
// it any more, else a new one.
QImage& target(QSize size)
{
    thread_local QImage kept;
    if (kept.size() != size || !kept.isDetached() || kept.format() != QImage::Format_RGB32)
        kept = QImage(size, QImage::Format_RGB32);
    return kept;
}

// Kept apart from decode(): no object with a destructor may live in a frame that longjmp
// leaves.
bool decodeInto(const QByteArray& bytes, QSize minimum, QImage& picture)
{
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leave;
    error.manager.emit_message = quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 3 ||
        (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = smallestNumerator(QSize(int(info.image_width), int(info.image_height)), minimum);
    info.scale_denom = kDenominator;
    info.out_color_space = JCS_EXT_BGRX; // Format_RGB32's bytes on a little-endian machine
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    QImage& kept = target(QSize(int(info.output_width), int(info.output_height)));
    uchar* bits = kept.isNull() ? nullptr : kept.bits();
    if (!bits) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const qsizetype stride = kept.bytesPerLine();
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bits + stride * qsizetype(info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // A damaged or truncated file decodes with warnings: the ordinary decoder then judges it.
    const bool whole = error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    if (!whole)
        return false;
    picture = kept;
    if (qint64(kept.width()) * kept.height() > kKeptPixels)
        kept = QImage();
    return true;
}

} // namespace

QSize reducedSize(QSize stored, QSize minimum)
{
    const int numerator = smallestNumerator(stored, minimum);
    return QSize(ceilScaled(stored.width(), numerator), ceilScaled(stored.height(), numerator));
}

QImage decode(const QString& path, QSize minimum)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "JCS_EXT_BGRX is Format_RGB32 on little-endian machines only");
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path))
        return QImage();
    const QByteArray bytes = file.readAll();
    QImage picture;
    if (!decodeInto(bytes, minimum, picture))
        return QImage();
    return picture;
}

} // namespace kelvara::JpegReducedDecoder
