#include "platform/pictures/PictureHeaders.h"

#include <QIODevice>

#include <cmath>

namespace kelvara {

namespace {

quint16 be16(const QByteArray& bytes, int offset)
{
    return quint16(quint8(bytes[offset]) << 8 | quint8(bytes[offset + 1]));
}

quint32 be32(const QByteArray& bytes, int offset)
{
    return quint32(be16(bytes, offset)) << 16 | be16(bytes, offset + 2);
}

qint32 le32(const QByteArray& bytes, int offset)
{
    return qint32(quint32(quint8(bytes[offset])) | quint32(quint8(bytes[offset + 1])) << 8
                  | quint32(quint8(bytes[offset + 2])) << 16 | quint32(quint8(bytes[offset + 3])) << 24);
}

double roundedToTenth(double value)
{
    return std::round(value * 10.0) / 10.0;
}

// Walks a JPEG's marker segments up to the start of the scan, handing each segment's
// marker and contents to `visit`; `visit` answers true to stop.
template <typename Visit>
void walkJpeg(QIODevice& device, Visit visit)
{
    if (!device.seek(0) || device.read(2) != QByteArray("\xff\xd8", 2))
        return;
    for (int segments = 0; segments < 1000; ++segments) {
        const QByteArray marker = device.read(2);
        if (marker.size() < 2 || quint8(marker[0]) != 0xff)
            return;
        const quint8 code = quint8(marker[1]);
        if (code == 0xd8 || (code >= 0xd0 && code <= 0xd7) || code == 0x01 || code == 0xff) {
            if (code == 0xff)
                device.seek(device.pos() - 1); // fill byte
            continue;
        }
        if (code == 0xda || code == 0xd9)
            return;
        const QByteArray length = device.read(2);
        if (length.size() < 2 || be16(length, 0) < 2)
            return;
        const qint64 size = be16(length, 0) - 2;
        // Only the short segments are read whole; big ones (EXIF, ICC) are stepped over.
        const bool wanted = code == 0xe0 || code == 0xdb;
        if (wanted) {
            const QByteArray contents = device.read(size);
            if (contents.size() < size || visit(code, contents))
                return;
        } else if (!device.seek(device.pos() + size)) {
            return;
        }
    }
}

// The IJG luminance table at quality 50, row by row.
constexpr int kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};

constexpr int kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The IJG encoder scales the standard table by s percent (s = 5000/q below quality 50,
// 200 - 2q above), rounding and keeping each entry within 1 to 255; the quality whose table
// comes closest to the file's is the one it was written with.
int closestIjgQuality(const int (&table)[64])
{
    int best = 1;
    long bestDistance = -1;
    for (int q = 1; q <= 100; ++q) {
        const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
        long distance = 0;
        for (int i = 0; i < 64; ++i) {
            const long entry = qBound(1L, (kStandardLuminance[i] * scale + 50) / 100, 255L);
            distance += std::abs(entry - table[i]);
        }
        if (bestDistance < 0 || distance <= bestDistance) {
            bestDistance = distance;
            best = q;
        }
    }
    return best;
}

} // namespace

double PictureHeaders::dpmToPpi(double dotsPerMetre)
{
    return roundedToTenth(dotsPerMetre * 0.0254);
}

std::optional<QPointF> PictureHeaders::jpegResolution(QIODevice& device)
{
    std::optional<QPointF> found;
    walkJpeg(device, [&](quint8 code, const QByteArray& contents) {
        if (code != 0xe0 || contents.size() < 12 || !contents.startsWith(QByteArray("JFIF\0", 5)))
            return false;
        const quint8 unit = quint8(contents[7]);
        const double x = be16(contents, 8);
        const double y = be16(contents, 10);
        if (unit == 1 && x > 0 && y > 0)
            found = QPointF(x, y);
        else if (unit == 2 && x > 0 && y > 0)
            found = QPointF(roundedToTenth(x * 2.54), roundedToTenth(y * 2.54));
        else
            found = QPointF(72, 72); // only an aspect ratio, or nothing
        return true;
    });
    return found;
}

std::optional<int> PictureHeaders::jpegQuality(QIODevice& device)
{
    std::optional<int> quality;
    walkJpeg(device, [&](quint8 code, const QByteArray& contents) {
        if (code != 0xdb)
            return false;
        int at = 0;
        while (at < contents.size()) {
            const quint8 info = quint8(contents[at]);
            const bool wide = info >> 4;
            const int length = wide ? 128 : 64;
            if (at + 1 + length > contents.size())
                return true;
            if ((info & 0x0f) == 0) {
                // A DQT segment stores the table in zigzag order.
                int table[64];
                for (int i = 0; i < 64; ++i)
                    table[kZigzag[i]] = wide ? be16(contents, at + 1 + 2 * i) : quint8(contents[at + 1 + i]);
                quality = closestIjgQuality(table);
                return true;
            }
            at += 1 + length;
        }
        return false;
    });
    return quality;
}

std::optional<QPointF> PictureHeaders::pngResolution(QIODevice& device)
{
    if (!device.seek(8))
        return std::nullopt;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray header = device.read(8);
        if (header.size() < 8)
            return std::nullopt;
        const quint32 length = be32(header, 0);
        const QByteArray type = header.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return std::nullopt;
        if (type == "pHYs") {
            const QByteArray data = device.read(9);
            if (data.size() < 9 || quint8(data[8]) != 1)
                return std::nullopt;
            return QPointF(dpmToPpi(be32(data, 0)), dpmToPpi(be32(data, 4)));
        }
        if (!device.seek(device.pos() + qint64(length) + 4))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QPointF> PictureHeaders::bmpResolution(const QByteArray& head)
{
    if (head.size() < 46 || le32(head, 14) < 40)
        return std::nullopt;
    const qint32 x = le32(head, 38);
    const qint32 y = le32(head, 42);
    if (x <= 0 && y <= 0)
        return std::nullopt;
    const qint32 both = x > 0 ? x : y;
    return QPointF(dpmToPpi(x > 0 ? x : both), dpmToPpi(y > 0 ? y : both));
}

bool PictureHeaders::jpeg2000Reversible(QIODevice& device)
{
    // The coding style segment follows the image size segment at the start of the codestream;
    // its tenth byte after the length names the wavelet, 1 being the reversible 5/3 one.
    if (!device.seek(0))
        return false;
    const QByteArray start = device.read(1 << 20);
    const qsizetype codestream = start.indexOf(QByteArray("\xff\x4f\xff\x51", 4));
    if (codestream < 0)
        return false;
    const qsizetype cod = start.indexOf(QByteArray("\xff\x52", 2), codestream + 4);
    if (cod < 0 || cod + 13 >= start.size())
        return false;
    return quint8(start[cod + 13]) == 1;
}

bool PictureHeaders::webpLossless(const QByteArray& head)
{
    // RIFF header, "WEBP", then the first chunk: "VP8L" lossless, "VP8 " lossy, "VP8X"
    // extended (lossless when a "VP8L" chunk follows in the first bytes).
    if (head.size() < 16)
        return false;
    const QByteArray first = head.mid(12, 4);
    if (first == "VP8L")
        return true;
    return first == "VP8X" && head.indexOf("VP8L", 16) >= 0;
}

} // namespace kelvara
