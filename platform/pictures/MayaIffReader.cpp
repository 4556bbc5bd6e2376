#include "platform/pictures/MayaIffReader.h"

#include "platform/pictures/PictureLimits.h"

#include <vector>

namespace kelvara {

namespace {

constexpr quint32 kRgbFlag = 0x1;
constexpr quint32 kAlphaFlag = 0x2;
constexpr qint64 kMaxSide = 65535; // tile coordinates are 16 bits

// A bounds-checked big-endian reader over the file's bytes.
class Cursor {
public:
    Cursor(const QByteArray& bytes, qint64 begin, qint64 end) : data_(&bytes), pos_(begin), end_(end) {}

    bool has(qint64 count) const { return count >= 0 && pos_ + count <= end_; }
    qint64 pos() const { return pos_; }
    qint64 end() const { return end_; }
    bool skip(qint64 count)
    {
        if (!has(count))
            return false;
        pos_ += count;
        return true;
    }
    bool u16(quint16& value)
    {
        if (!has(2))
            return false;
        value = quint16(byte(0) << 8 | byte(1));
        pos_ += 2;
        return true;
    }
    bool u32(quint32& value)
    {
        if (!has(4))
            return false;
        value = quint32(byte(0)) << 24 | quint32(byte(1)) << 16 | quint32(byte(2)) << 8 | byte(3);
        pos_ += 4;
        return true;
    }
    bool tag(QByteArray& value)
    {
        if (!has(4))
            return false;
        value = data_->mid(pos_, 4);
        pos_ += 4;
        return true;
    }
    const uchar* here() const { return reinterpret_cast<const uchar*>(data_->constData()) + pos_; }

private:
    quint8 byte(qint64 offset) const { return quint8((*data_)[pos_ + offset]); }

    const QByteArray* data_;
    qint64 pos_;
    qint64 end_;
};

qint64 aligned(quint32 size)
{
    return (qint64(size) + 3) & ~qint64(3);
}

// A chunk: its tag, where its data starts and how long it is.
struct Chunk {
    QByteArray tag;
    qint64 begin = 0;
    qint64 size = 0;
};

bool nextChunk(Cursor& cursor, Chunk& chunk)
{
    quint32 size = 0;
    if (!cursor.tag(chunk.tag) || !cursor.u32(size))
        return false;
    chunk.begin = cursor.pos();
    chunk.size = size;
    if (!cursor.has(size))
        return false;
    // The last chunk of a file may lack its padding.
    const qint64 step = qMin(aligned(size), cursor.end() - cursor.pos());
    return cursor.skip(step);
}

std::optional<MayaIffReader::Header> parseHeader(const QByteArray& bytes, const Chunk& chunk)
{
    if (chunk.size != 24 && chunk.size != 32)
        return std::nullopt;
    Cursor cursor(bytes, chunk.begin, chunk.begin + chunk.size);
    quint32 width = 0, height = 0, flags = 0, compression = 0;
    quint16 aspectNum = 0, aspectDen = 0, channelBytes = 0, tiles = 0;
    if (!cursor.u32(width) || !cursor.u32(height) || !cursor.u16(aspectNum) || !cursor.u16(aspectDen)
        || !cursor.u32(flags) || !cursor.u16(channelBytes) || !cursor.u16(tiles) || !cursor.u32(compression))
        return std::nullopt;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || tiles == 0 || compression > 1
        || channelBytes > 1 || !(flags & kRgbFlag))
        return std::nullopt;
    MayaIffReader::Header header;
    header.size = QSize(int(width), int(height));
    header.alpha = flags & kAlphaFlag;
    header.bitsPerChannel = channelBytes ? 16 : 8;
    header.tiles = tiles;
    header.compressed = compression == 1;
    return header;
}

// Unpacks one channel plane of `count` bytes; false when the data runs out or overflows.
bool unpackRun(Cursor& cursor, std::vector<uchar>& out, qint64 count)
{
    out.clear();
    out.reserve(size_t(count));
    while (qint64(out.size()) < count) {
        if (!cursor.has(1))
            return false;
        const uchar control = *cursor.here();
        cursor.skip(1);
        const int length = (control & 0x7f) + 1;
        if (qint64(out.size()) + length > count)
            return false;
        if (control & 0x80) {
            if (!cursor.has(1))
                return false;
            out.insert(out.end(), size_t(length), *cursor.here());
            cursor.skip(1);
        } else {
            if (!cursor.has(length))
                return false;
            out.insert(out.end(), cursor.here(), cursor.here() + length);
            cursor.skip(length);
        }
    }
    return true;
}

// Channel index in the stored order (A, B, G, R / B, G, R) to the byte of an RGBA8888 pixel.
int rgbaIndex(int stored, int channels)
{
    // Stored order is the reverse of R, G, B(, A) with alpha first when present.
    static constexpr int withAlpha[] = {3, 2, 1, 0};
    static constexpr int withoutAlpha[] = {2, 1, 0};
    return channels == 4 ? withAlpha[stored] : withoutAlpha[stored];
}

bool readTile(const QByteArray& bytes, const Chunk& chunk, const MayaIffReader::Header& header, QImage& image)
{
    Cursor cursor(bytes, chunk.begin, chunk.begin + chunk.size);
    quint16 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!cursor.u16(x0) || !cursor.u16(y0) || !cursor.u16(x1) || !cursor.u16(y1))
        return false;
    if (x0 > x1 || y0 > y1 || x1 >= header.size.width() || y1 >= header.size.height())
        return false;
    const int tileWidth = x1 - x0 + 1;
    const int tileHeight = y1 - y0 + 1;
    const int channels = header.alpha ? 4 : 3;
    const int channelBytes = header.bitsPerChannel / 8;
    const qint64 pixels = qint64(tileWidth) * tileHeight;
    const qint64 rawSize = pixels * channels * channelBytes;
    const qint64 stored = chunk.size - 8;

    // Planes of one byte each. Raw pixels interleave their channels, 16-bit ones big-endian;
    // run-length coded tiles give one plane per channel, and for 16-bit channels first the
    // high bytes of every channel, then the low bytes.
    const int planes = channels * channelBytes;
    const bool raw = stored >= rawSize;
    std::vector<std::vector<uchar>> plane(static_cast<size_t>(planes));
    if (raw) {
        if (!cursor.has(rawSize))
            return false;
        const uchar* data = cursor.here();
        for (int p = 0; p < planes; ++p) {
            plane[size_t(p)].resize(size_t(pixels));
            for (qint64 i = 0; i < pixels; ++i)
                plane[size_t(p)][size_t(i)] = data[i * planes + p];
        }
    } else {
        if (!header.compressed)
            return false;
        for (int p = 0; p < planes; ++p) {
            if (!unpackRun(cursor, plane[size_t(p)], pixels))
                return false;
        }
    }

    for (int p = 0; p < planes; ++p) {
        const int channel = raw ? p / channelBytes : p % channels;
        const bool highByte = raw ? p % channelBytes == 0 : p < channels;
        if (!highByte) // only the high byte of a 16-bit channel is kept
            continue;
        const int target = rgbaIndex(channel, channels);
        const std::vector<uchar>& source = plane[size_t(p)];
        for (int ty = 0; ty < tileHeight; ++ty) {
            // Rows count from the bottom of the picture.
            const int y = header.size.height() - 1 - (y0 + ty);
            uchar* row = image.scanLine(y) + qint64(x0) * 4;
            for (int tx = 0; tx < tileWidth; ++tx)
                row[tx * 4 + target] = source[size_t(ty * tileWidth + tx)];
        }
    }
    return true;
}

// A header that claims more pixels than the program's memory bound, or more than the file's
// bytes could hold even run-length coded (two bytes for 128), is a damaged one: refused
// before anything is allocated.
bool plausible(const MayaIffReader::Header& header, qint64 fileSize)
{
    if (!pictureWithinLimits(header.size))
        return false;
    const qint64 pixels = qint64(header.size.width()) * header.size.height();
    const qint64 channelBytes = (header.alpha ? 4 : 3) * (header.bitsPerChannel / 8);
    return fileSize >= pixels * channelBytes / 64;
}

// The chunks of the outer "FOR4 ... CIMG" group; false when the bytes do not start with one.
bool imageGroup(const QByteArray& bytes, Cursor& cursor)
{
    QByteArray tag, type;
    quint32 size = 0;
    if (!cursor.tag(tag) || !cursor.u32(size) || !cursor.tag(type))
        return false;
    if (tag != "FOR4" || type != "CIMG" || size < 4)
        return false;
    const qint64 end = qMin<qint64>(qint64(bytes.size()), 8 + qint64(size));
    cursor = Cursor(bytes, cursor.pos(), end);
    return true;
}

} // namespace

std::optional<MayaIffReader::Header> MayaIffReader::readHeader(const QByteArray& bytes)
{
    Cursor cursor(bytes, 0, bytes.size());
    if (!imageGroup(bytes, cursor))
        return std::nullopt;
    Chunk chunk;
    while (nextChunk(cursor, chunk)) {
        if (chunk.tag == "TBHD")
            return parseHeader(bytes, chunk);
        if (chunk.tag == "FOR4")
            return std::nullopt; // pictures come before the header
    }
    // A header cut short by the end of the data read so far.
    if (chunk.tag == "TBHD" && chunk.size >= 24 && bytes.size() >= chunk.begin + 24) {
        chunk.size = qMin<qint64>(chunk.size, bytes.size() - chunk.begin);
        if (chunk.size == 24 || chunk.size == 32)
            return parseHeader(bytes, chunk);
    }
    return std::nullopt;
}

QImage MayaIffReader::read(const QByteArray& bytes)
{
    Cursor cursor(bytes, 0, bytes.size());
    if (!imageGroup(bytes, cursor))
        return QImage();
    std::optional<Header> header;
    int tilesRead = 0;
    QImage image;
    Chunk chunk;
    while (nextChunk(cursor, chunk)) {
        if (chunk.tag == "TBHD" && !header) {
            header = parseHeader(bytes, chunk);
            if (!header || !plausible(*header, bytes.size()))
                return QImage();
            image = QImage(header->size, QImage::Format_RGBA8888);
            if (image.isNull())
                return QImage();
            image.fill(header->alpha ? Qt::transparent : Qt::black);
            continue;
        }
        if (chunk.tag != "FOR4" || !header || chunk.size < 4)
            continue;
        Cursor group(bytes, chunk.begin, chunk.begin + chunk.size);
        QByteArray type;
        if (!group.tag(type) || type != "TBMP")
            continue;
        Chunk tile;
        while (tilesRead < header->tiles && nextChunk(group, tile)) {
            if (tile.tag != "RGBA")
                continue;
            if (!readTile(bytes, tile, *header, image))
                return QImage();
            ++tilesRead;
        }
    }
    if (!header || tilesRead < header->tiles)
        return QImage();
    return image.convertToFormat(header->alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace kelvara
