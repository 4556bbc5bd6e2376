#include "platform/pictures/JpegReducedDecoder.h"

#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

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

// The file is read in pieces of this size as the decoder asks for them. Reading it whole
// first would take a fresh buffer the size of the file, and touching its new pages costs a
// camera photograph's reduced decode about a third more than the decode itself.
constexpr qint64 kReadPiece = 256 * 1024;

// A libjpeg source that reads a file piece by piece into a buffer the caller owns.
struct FileSource {
    jpeg_source_mgr manager;
    QFile* file;
    JOCTET* buffer;
};

const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

void startReading(j_decompress_ptr) {}

boolean readPiece(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    const qint64 read = source->file->read(reinterpret_cast<char*>(source->buffer), kReadPiece);
    if (read <= 0) {
        // A file that ends early: libjpeg's own sources warn and end the image there, and
        // a warning makes the ordinary decoder judge the file.
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = std::size_t(read);
    return TRUE;
}

void skipBytes(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        readPiece(info);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= std::size_t(count);
    }
}

void stopReading(j_decompress_ptr) {}

void readFrom(jpeg_decompress_struct& info, FileSource& source, QFile& file, JOCTET* buffer)
{
    source.manager.init_source = startReading;
    source.manager.fill_input_buffer = readPiece;
    source.manager.skip_input_data = skipBytes;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = stopReading;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    source.file = &file;
    source.buffer = buffer;
    info.src = &source.manager;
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
bool decodeInto(QFile& file, JOCTET* buffer, QSize minimum, QImage& picture)
{
    jpeg_decompress_struct info{};
    ErrorExit error{};
    FileSource source{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leave;
    error.manager.emit_message = quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    readFrom(info, source, file, buffer);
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
    std::vector<JOCTET> buffer(kReadPiece);
    QImage picture;
    if (!decodeInto(file, buffer.data(), minimum, picture))
        return QImage();
    return picture;
}

} // namespace kelvara::JpegReducedDecoder
