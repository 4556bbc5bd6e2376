#include "platform/export/MayaIffWriter.h"

#include <QtEndian>

#include <algorithm>

namespace kelvara::MayaIffWriter {

namespace {

constexpr int tileSize = 64;
constexpr quint32 flagRgb = 1;
constexpr quint32 flagAlpha = 2;
constexpr quint32 compressionRle = 1;

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void setSize(QByteArray& out, qsizetype at, qsizetype size)
{
    qToBigEndian(quint32(size), out.data() + at);
}

void padTo4(QByteArray& out)
{
    while (out.size() % 4)
        out.append('\0');
}

// The channel run-length code of Maya IFF: a header byte whose high bit marks a run and
// whose low seven bits hold the count less one.
QByteArray rle(const QByteArray& channel)
{
    QByteArray out;
    const int n = int(channel.size());
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && channel[i + run] == channel[i])
            ++run;
        if (run >= 2) {
            out.append(char(0x80 | (run - 1)));
            out.append(channel[i]);
            i += run;
            continue;
        }
        int length = 1;
        while (i + length < n && length < 128
               && !(i + length + 1 < n && channel[i + length] == channel[i + length + 1]))
            ++length;
        out.append(char(length - 1));
        out.append(channel.mid(i, length));
        i += length;
    }
    return out;
}

} // namespace

QByteArray encode(const QImage& picture, bool withAlpha)
{
    if (picture.isNull() || picture.width() > 0xFFFF || picture.height() > 0xFFFF)
        return {};
    const bool alpha = withAlpha && picture.hasAlphaChannel();
    const QImage pixels = picture.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    const int channels = alpha ? 4 : 3;
    const int tilesAcross = (width + tileSize - 1) / tileSize;
    const int tilesDown = (height + tileSize - 1) / tileSize;
    if (tilesAcross * tilesDown > 0xFFFF) // the header counts tiles in 16 bits
        return {};

    QByteArray out;
    out.append("FOR4");
    put32(out, 0); // the form's size, set at the end
    out.append("CIMG");
    out.append("TBHD");
    put32(out, 32);
    put32(out, quint32(width));
    put32(out, quint32(height));
    put16(out, 1); // pixel aspect ratio 1:1
    put16(out, 1);
    put32(out, alpha ? (flagRgb | flagAlpha) : flagRgb);
    put16(out, 0); // 8 bits a channel
    put16(out, quint16(tilesAcross * tilesDown));
    put32(out, compressionRle);
    put32(out, 0); // origin x, y
    put32(out, 0);

    const qsizetype bitmapAt = out.size();
    out.append("FOR4");
    put32(out, 0);
    out.append("TBMP");

    for (int ty = 0; ty < tilesDown; ++ty) {
        for (int tx = 0; tx < tilesAcross; ++tx) {
            // Tile rows count from the bottom of the picture.
            const int x0 = tx * tileSize;
            const int x1 = std::min(x0 + tileSize, width) - 1;
            const int y0 = ty * tileSize;
            const int y1 = std::min(y0 + tileSize, height) - 1;
            const int tw = x1 - x0 + 1;
            const int th = y1 - y0 + 1;

            // Channels are stored in reverse order: A, B, G, R (or B, G, R).
            QByteArray planes[4];
            QByteArray interleaved;
            interleaved.reserve(qsizetype(tw) * th * channels);
            for (QByteArray& plane : planes)
                plane.reserve(qsizetype(tw) * th);
            for (int y = y0; y <= y1; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(height - 1 - y));
                for (int x = x0; x <= x1; ++x) {
                    const QRgb p = line[x];
                    const char values[4] = {char(qAlpha(p)), char(qBlue(p)), char(qGreen(p)), char(qRed(p))};
                    const char* first = alpha ? values : values + 1;
                    interleaved.append(first, channels);
                    for (int c = 0; c < channels; ++c)
                        planes[c].append(first[c]);
                }
            }
            QByteArray packed;
            for (int c = 0; c < channels; ++c)
                packed += rle(planes[c]);
            // Readers tell a packed tile from a plain one by its size alone.
            const QByteArray& data = packed.size() < interleaved.size() ? packed : interleaved;

            out.append("RGBA");
            put32(out, quint32(8 + data.size()));
            put16(out, quint16(x0));
            put16(out, quint16(y0));
            put16(out, quint16(x1));
            put16(out, quint16(y1));
            out.append(data);
            padTo4(out);
        }
    }
    setSize(out, bitmapAt + 4, out.size() - bitmapAt - 8);
    setSize(out, 4, out.size() - 8);
    return out;
}

} // namespace kelvara::MayaIffWriter
