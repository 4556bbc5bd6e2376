#include "platform/export/JpegWriter.h"

#include "platform/pictures/jpeg/LibjpegErrors.h"

#include <jerror.h>

#include <QtEndian>
#include <QtGlobal>

#include <cstring>
#include <limits>
#include <new>

namespace kelvara::JpegWriter {

namespace {

// The file grows in one block resized in place (the allocator remaps a large block rather than
// copy it), where libjpeg's own memory destination copies into a new block twice the size each
// time it fills and leaves the result to be copied once more.
struct Destination : jpeg_destination_mgr {
    QByteArray bytes;
    qsizetype start = 0;

    explicit Destination(qsizetype expected)
        : jpeg_destination_mgr{}, start(qMax<qsizetype>(expected, 64 * 1024))
    {
        init_destination = begin;
        empty_output_buffer = grow;
        term_destination = end;
    }

    static Destination& of(j_compress_ptr info) { return *static_cast<Destination*>(info->dest); }

    // Resizes to `size` bytes; false when the memory is refused.
    bool resized(qsizetype size)
    {
        try {
            // Reserved first: resize() alone rounds a growing block up to a power of two.
            bytes.reserve(size);
            bytes.resize(size);
            return bytes.size() == size;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    static void begin(j_compress_ptr info)
    {
        Destination& to = of(info);
        if (!to.resized(to.start))
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        to.next_output_byte = reinterpret_cast<JOCTET*>(to.bytes.data());
        to.free_in_buffer = std::size_t(to.bytes.size());
    }

    static boolean grow(j_compress_ptr info)
    {
        Destination& to = of(info);
        const qsizetype full = to.bytes.size();
        if (full > std::numeric_limits<qsizetype>::max() / 2 || !to.resized(full + full / 2))
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
        to.next_output_byte = reinterpret_cast<JOCTET*>(to.bytes.data()) + full;
        to.free_in_buffer = std::size_t(to.bytes.size() - full);
        return TRUE;
    }

    static void end(j_compress_ptr info)
    {
        Destination& to = of(info);
        to.bytes.truncate(to.bytes.size() - qsizetype(to.free_in_buffer));
    }
};

// Kept out of encode() so no object with a destructor lives between setjmp and longjmp.
bool compress(jpeg_compress_struct& info, LibjpegErrors& errors, const QImage& rows, int quality, QSize chroma,
              Destination& out)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_create_compress(&info);
    info.dest = &out;
    const bool grey = rows.format() == QImage::Format_Grayscale8;
    info.image_width = JDIMENSION(rows.width());
    info.image_height = JDIMENSION(rows.height());
    info.input_components = grey ? 1 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, qBound(0, quality, 100), TRUE);
    if (!grey && quality >= 100)
        chroma = QSize(1, 1);
    // libjpeg takes up to 4 x 4 and ten blocks to a unit: luma's factors and chroma's 1 x 1 each.
    const bool sampled = chroma.width() >= 1 && chroma.width() <= 4 && chroma.height() >= 1 && chroma.height() <= 4
        && chroma.width() * chroma.height() + 2 <= 10;
    if (!grey && sampled) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = c == 0 ? chroma.width() : 1;
            info.comp_info[c].v_samp_factor = c == 0 ? chroma.height() : 1;
        }
    }
    info.density_unit = 1; // dots per inch
    info.X_density = UINT16(qBound(1, qRound(rows.dotsPerMeterX() * 0.0254), 65535));
    info.Y_density = UINT16(qBound(1, qRound(rows.dotsPerMeterY() * 0.0254), 65535));
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

QByteArray encode(const QImage& pixels, int quality, QSize chroma)
{
    if (pixels.isNull())
        return {};
    // On a little-endian machine Qt's 32-bit pixels lie in memory as B, G, R, X.
    const QImage rows = pixels.format() == QImage::Format_Grayscale8 ? pixels
                                                                     : pixels.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct info {};
    LibjpegErrors errors;
    errors.attach(info);
    // A photograph at a high quality takes about a byte a pixel, at the usual ones a third.
    Destination out(qsizetype(rows.width()) * rows.height() / 4);
    const bool encoded = compress(info, errors, rows, quality, chroma, out);
    jpeg_destroy_compress(&info);
    if (!encoded)
        return {};
    return std::move(out.bytes);
}

QByteArray withSegments(const QByteArray& encoded, const QByteArray& segments)
{
    if (segments.isEmpty() || !encoded.startsWith(QByteArray("\xff\xd8", 2)))
        return encoded;
    qsizetype at = 2;
    while (at + 4 <= encoded.size() && quint8(encoded[at]) == 0xff) {
        const quint8 marker = quint8(encoded[at + 1]);
        if (!((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe))
            break;
        at += 2 + ((quint8(encoded[at + 2]) << 8) | quint8(encoded[at + 3]));
    }
    if (at > encoded.size())
        return encoded;
    return encoded.left(at) + segments + encoded.mid(at);
}

std::optional<Head> headOf(const QByteArray& jpeg)
{
    if (!jpeg.startsWith(QByteArray("\xff\xd8", 2)))
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        if (quint8(jpeg[at]) != 0xff)
            return std::nullopt;
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xff) { // a fill byte
            ++at;
            continue;
        }
        // Markers that stand alone (start and end of image, restarts) have no place here.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9))
            return std::nullopt;
        const qsizetype next = at + 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        if (next > jpeg.size())
            return std::nullopt;
        if (marker == 0xda) {
            Head head;
            head.scanData = next;
            head.scanHeader = jpeg.mid(at, next - at);
            head.bytes = jpeg.left(next) + QByteArray("\xff\xd9", 2);
            head.beyond = jpeg.size() - next - 2;
            return head;
        }
        at = next;
    }
    return std::nullopt;
}

bool putHead(QByteArray& jpeg, const Head& old, const QByteArray& head, const QByteArray& trailer)
{
    const QByteArray end = old.scanHeader + QByteArray("\xff\xd9", 2);
    if (old.scanData > jpeg.size() || !head.endsWith(end) || !jpeg.startsWith(head.left(2)))
        return false;
    const qsizetype placed = head.size() - 2;
    const qsizetype scans = jpeg.size() - old.scanData;
    const qsizetype whole = placed + scans + trailer.size();
    // Grown before the move when the head grows (to the size alone: resize() would round a
    // growing block up to a power of two), shrunk after it when it shrinks.
    if (whole > jpeg.size()) {
        jpeg.reserve(whole);
        jpeg.resize(whole);
    }
    char* bytes = jpeg.data();
    std::memmove(bytes + placed, bytes + old.scanData, std::size_t(scans));
    std::memcpy(bytes, head.constData(), std::size_t(placed));
    std::memcpy(bytes + placed + scans, trailer.constData(), std::size_t(trailer.size()));
    jpeg.resize(whole);
    return true;
}

QByteArray withMultiPictureIndex(const QByteArray& encoded, const QByteArray& segment, qint64 headerToEnd,
                                 qint64 trailerBytes, qint64 beyond)
{
    // Marker, length, "MPF\0", then a TIFF-like header whose offsets count from itself.
    constexpr qsizetype kHeader = 8;
    if (segment.size() < kHeader + 8 || !segment.startsWith(QByteArray("\xff\xe2", 2))
        || segment.mid(4, 4) != QByteArray("MPF\0", 4))
        return encoded;
    const QByteArray order = segment.mid(kHeader, 2);
    if (order != "II" && order != "MM")
        return encoded;
    const bool little = order == "II";
    const char* at = segment.constData() + kHeader;
    const qsizetype size = segment.size() - kHeader;
    const auto get16 = [&](qsizetype from) {
        return little ? qFromLittleEndian<quint16>(at + from) : qFromBigEndian<quint16>(at + from);
    };
    const auto get32 = [&](qsizetype from) {
        return little ? qFromLittleEndian<quint32>(at + from) : qFromBigEndian<quint32>(at + from);
    };
    const qsizetype ifd = get32(4);
    if (ifd < 8 || ifd + 2 > size)
        return encoded;
    // The MP Entry tag: 16 bytes a picture (attribute, size, offset, two dependent entries).
    qsizetype entries = -1;
    qsizetype count = 0;
    for (int i = 0; i < get16(ifd) && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (get16(entry) == 0xb002 && get16(entry + 2) == 7 && get32(entry + 4) % 16 == 0) {
            count = get32(entry + 4) / 16;
            entries = count * 16 > 4 ? qsizetype(get32(entry + 8)) : entry + 8;
        }
    }
    if (entries < 8 || count < 2 || entries + count * 16 > size)
        return encoded;
    QByteArray result = withSegments(encoded, segment);
    const qsizetype placed = result.indexOf(segment);
    if (placed < 0)
        return encoded;
    char* to = result.data() + placed + kHeader;
    const auto put32 = [&](qsizetype from, quint32 value) {
        little ? qToLittleEndian(value, to + from) : qToBigEndian(value, to + from);
    };
    const qint64 firstSize = result.size() + beyond;
    const qint64 newHeaderToEnd = firstSize - (placed + kHeader);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype entry = entries + 16 * i;
        const qint64 offset = get32(entry + 8);
        if (offset == 0) {
            // The first picture: from its start of image to its end.
            put32(entry + 4, quint32(firstSize));
            continue;
        }
        const qint64 moved = offset - headerToEnd + newHeaderToEnd;
        // A picture the index places outside the trailer carried (a file changed between
        // the reads) is not stated at all.
        if (offset < headerToEnd || offset - headerToEnd + get32(entry + 4) > trailerBytes || moved > 0xffffffffLL)
            return encoded;
        put32(entry + 8, quint32(moved));
    }
    return result;
}

QByteArray commentSegments(const QList<QByteArray>& texts)
{
    // A segment's length counts its two length bytes.
    constexpr qsizetype kMostText = 65535 - 2;
    QByteArray segments;
    for (const QByteArray& text : texts) {
        for (qsizetype at = 0; at == 0 || at < text.size(); at += kMostText) {
            const QByteArray part = text.mid(at, kMostText);
            const quint16 length = quint16(part.size() + 2);
            segments += QByteArray("\xff\xfe", 2) + char(length >> 8) + char(length & 0xff) + part;
        }
    }
    return segments;
}

} // namespace kelvara::JpegWriter
