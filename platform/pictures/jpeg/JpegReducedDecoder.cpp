#include "platform/pictures/jpeg/JpegReducedDecoder.h"

#include "platform/pictures/jpeg/JpegEighthDecoder.h"
#include "platform/pictures/jpeg/LibjpegErrors.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

namespace kelvara::JpegReducedDecoder {

namespace {

constexpr int kDenominator = 8;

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

// The decoded picture for the caller; the thread keeps its pixels for the next decode only
// when they are small enough.
QImage handedOut(QImage& kept)
{
    const QImage picture = kept;
    if (qint64(kept.width()) * kept.height() > kKeptPixels)
        kept = QImage();
    return picture;
}

// The file is fed to libjpeg in big pieces from a buffer each thread keeps: its Huffman
// decoder takes its fast path only while a few kilobytes are buffered ahead (with 4 KB
// reads it mostly cannot), and a buffer that stays in the cache costs less than reading a
// camera file of several megabytes whole into fresh memory.
constexpr std::size_t kPieceBytes = 256 * 1024;
const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

struct FileSource {
    jpeg_source_mgr manager;
    int fd;
    JOCTET* buffer;
};

FileSource& sourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<FileSource*>(info->src);
}

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

ssize_t readPiece(int fd, JOCTET* buffer)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, kPieceBytes);
    } while (got < 0 && errno == EINTR);
    return got;
}

boolean fillSource(j_decompress_ptr info)
{
    FileSource& source = sourceOf(info);
    const ssize_t got = readPiece(source.fd, source.buffer);
    if (got <= 0) {
        // A file that ends early (or cannot be read on) ends the picture, with the warning
        // that makes the caller leave it to the ordinary decoder.
        WARNMS(info, JWRN_JPEG_EOF);
        source.manager.next_input_byte = kEndOfImage;
        source.manager.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

// Markers libjpeg passes over (a camera's EXIF block) are seeked past, not read.
void skipSource(j_decompress_ptr info, long count)
{
    FileSource& source = sourceOf(info);
    if (count <= 0)
        return;
    if (std::size_t(count) <= source.manager.bytes_in_buffer) {
        source.manager.next_input_byte += count;
        source.manager.bytes_in_buffer -= std::size_t(count);
        return;
    }
    const off_t beyond = off_t(count) - off_t(source.manager.bytes_in_buffer);
    source.manager.bytes_in_buffer = 0;
    if (::lseek(source.fd, beyond, SEEK_CUR) < 0)
        fillSource(info);
}

JOCTET* pieceBuffer()
{
    thread_local std::unique_ptr<JOCTET[]> buffer(new JOCTET[kPieceBytes]);
    return buffer.get();
}

// Most pictures made small enough for 1/8 (camera photographs for thumbnails) go through our
// own decoder, which gives libjpeg's very pixels in half its time. False for a file it does
// not take, or one whose data is damaged: libjpeg then decodes it, or judges it.
bool decodeEighth(int fd, QSize minimum, QImage& picture)
{
    thread_local JpegEighthDecoder decoder;
    JOCTET* piece = pieceBuffer();
    const ssize_t first = readPiece(fd, piece);
    if (first <= 0 || !decoder.open(piece, std::size_t(first)) || !pictureWithinLimits(decoder.storedSize()) ||
        smallestNumerator(decoder.storedSize(), minimum) != 1)
        return false;
    QImage& kept = target(decoder.size());
    uchar* bits = kept.isNull() ? nullptr : kept.bits();
    const bool decoded = bits && decoder.decode(bits, kept.bytesPerLine(), [&] {
        const ssize_t got = readPiece(fd, piece);
        if (got <= 0)
            return false;
        decoder.add(piece, std::size_t(got));
        return true;
    });
    if (!decoded)
        return false;
    picture = handedOut(kept);
    return true;
}

// A picture reduced to 1/4 is decoded by our own decoder, its scan split over the threads
// `spread` lends, each span reading its own stretch of the file as it goes: no copy of the
// whole file is made, as fresh memory costs more than the decode itself on some machines.
// False for a file the decoder does not take or finds damaged, or another scale.
bool decodeQuarter(int fd, QSize minimum, const SpreadWork& spread, QImage& picture)
{
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || facts.st_size <= 0)
        return false;
    JpegQuarterDecoder decoder;
    const auto read = [fd](std::size_t offset, std::uint8_t* into, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t read = ::pread(fd, into + got, count - got, off_t(offset + got));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            got += std::size_t(read);
        }
        return got;
    };
    if (!decoder.open(read, std::size_t(facts.st_size)))
        return false;
    if (!pictureWithinLimits(decoder.storedSize()) || smallestNumerator(decoder.storedSize(), minimum) != 2)
        return false;
    QImage& kept = target(decoder.size());
    uchar* bits = kept.isNull() ? nullptr : kept.bits();
    // As many spans as threads are free now: more than the threads that run them only adds
    // the work of placing them.
    const int spans = spread.threads ? std::max(1, spread.threads())
                                     : int(std::max(1u, std::thread::hardware_concurrency()));
    if (!bits || !decoder.decode(bits, kept.bytesPerLine(), spans, spread))
        return false;
    picture = handedOut(kept);
    return true;
}

// Kept apart from decode(): no object with a destructor may live in a frame that longjmp
// leaves.
bool decodeInto(int fd, QSize minimum, QImage& picture)
{
    jpeg_decompress_struct info{};
    LibjpegErrors error{};
    FileSource source{};
    error.attach(info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    source.fd = fd;
    source.buffer = pieceBuffer();
    source.manager.init_source = startSource;
    source.manager.fill_input_buffer = fillSource;
    source.manager.skip_input_data = skipSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = endSource;
    info.src = &source.manager;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 3 ||
        (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) ||
        !pictureWithinLimits(QSize(int(info.image_width), int(info.image_height)))) {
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
    picture = handedOut(kept);
    return true;
}

} // namespace

QSize reducedSize(QSize stored, QSize minimum)
{
    const int numerator = smallestNumerator(stored, minimum);
    return QSize(ceilScaled(stored.width(), numerator), ceilScaled(stored.height(), numerator));
}

QImage decode(const QString& path, QSize minimum, const SpreadWork& spread)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "JCS_EXT_BGRX is Format_RGB32 on little-endian machines only");
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path))
        return QImage();
    QImage picture;
    if (decodeEighth(file.handle(), minimum, picture))
        return picture;
    if (spread && ::lseek(file.handle(), 0, SEEK_SET) == 0 && decodeQuarter(file.handle(), minimum, spread, picture))
        return picture;
    if (::lseek(file.handle(), 0, SEEK_SET) != 0 || !decodeInto(file.handle(), minimum, picture))
        return QImage();
    return picture;
}

} // namespace kelvara::JpegReducedDecoder
