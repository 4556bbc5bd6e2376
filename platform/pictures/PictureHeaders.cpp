#include "platform/pictures/PictureHeaders.h"

#include <QIODevice>
#include <QSet>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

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

// The code of the next marker, stepping over what libjpeg steps over before one: stray bytes
// (it reads on with a warning of extraneous bytes), fill bytes 0xFF and a stuffed zero
// (0xFF 0x00). None at the end of the file.
std::optional<quint8> nextMarker(QIODevice& device)
{
    char byte = 0;
    for (;;) {
        do {
            if (!device.getChar(&byte))
                return std::nullopt;
        } while (quint8(byte) != 0xff);
        do {
            if (!device.getChar(&byte))
                return std::nullopt;
        } while (quint8(byte) == 0xff);
        if (byte != 0)
            return quint8(byte);
    }
}

// Walks a JPEG's marker segments up to the start of the scan, as libjpeg reads them, handing
// the marker and contents of each segment `wanted` takes to `visit`; `visit` answers true to
// stop. Other segments are stepped over. Answers whether the walk came to the scan (or the
// end of the picture) through well-formed segments.
template <typename Wanted, typename Visit>
bool walkJpegSegments(QIODevice& device, Wanted wanted, Visit visit)
{
    if (!device.seek(0) || device.read(2) != QByteArray("\xff\xd8", 2))
        return false;
    for (int segments = 0; segments < 1000; ++segments) {
        const std::optional<quint8> marker = nextMarker(device);
        if (!marker)
            return false;
        const quint8 code = *marker;
        if (code == 0xd8 || (code >= 0xd0 && code <= 0xd7) || code == 0x01)
            continue;
        if (code == 0xda || code == 0xd9)
            return true;
        const QByteArray length = device.read(2);
        if (length.size() < 2 || be16(length, 0) < 2)
            return false;
        const qint64 size = be16(length, 0) - 2;
        if (wanted(code)) {
            const QByteArray contents = device.read(size);
            if (contents.size() < size)
                return false;
            if (visit(code, contents))
                return true;
        } else if (!device.seek(device.pos() + size)) {
            return false;
        }
    }
    return false;
}

// The walk over the short segments only; big ones (EXIF, ICC) are stepped over.
template <typename Visit>
void walkJpeg(QIODevice& device, Visit visit)
{
    walkJpegSegments(device, [](quint8 code) { return code == 0xe0 || code == 0xdb; }, visit);
}

// Whether the program's JPEG writer writes a segment of this kind itself: JFIF and its
// extension, EXIF, XMP (standard and extended), the ICC profile, the Photoshop resources that
// hold IPTC and Adobe's colour transform. A multi-picture index (MPF) is not kept with them
// either: the exporter writes it anew with the trailer that holds its pictures, its offsets made
// true of the copy (JpegWriter::withMultiPictureIndex).
bool writtenByUs(quint8 code, const QByteArray& contents)
{
    const auto startsWith = [&](const char* prefix, int size) { return contents.startsWith(QByteArray(prefix, size)); };
    switch (code) {
    case 0xe0:
        return startsWith("JFIF\0", 5) || startsWith("JFXX\0", 5);
    case 0xe1:
        return startsWith("Exif\0", 5) || startsWith("http://ns.adobe.com/xap/1.0/\0", 29)
            || startsWith("http://ns.adobe.com/xmp/extension/\0", 35);
    case 0xe2:
        return startsWith("ICC_PROFILE\0", 12) || startsWith("MPF\0", 4);
    case 0xed:
        return startsWith("Photoshop 3.0\0", 14);
    case 0xee:
        return startsWith("Adobe", 5);
    default:
        return false;
    }
}

bool appOrComment(quint8 code)
{
    return (code >= 0xe0 && code <= 0xef) || code == 0xfe;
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
        return true; // without a unit only an aspect ratio, which says no resolution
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

namespace {

// A resolution box's value in pixels per inch: vertical and horizontal, each N / D x 10^E
// grid points per metre.
std::optional<QPointF> jp2ResolutionValue(const QByteArray& bytes, const PictureHeaders::Jp2Box& box)
{
    if (box.end - box.content < 10)
        return std::nullopt;
    const int at = int(box.content);
    const double vertical = be16(bytes, at) / double(be16(bytes, at + 2)) * std::pow(10.0, qint8(bytes[at + 8]));
    const double horizontal = be16(bytes, at + 4) / double(be16(bytes, at + 6)) * std::pow(10.0, qint8(bytes[at + 9]));
    if (!(vertical > 0 && horizontal > 0 && std::isfinite(vertical) && std::isfinite(horizontal)))
        return std::nullopt;
    return QPointF(PictureHeaders::dpmToPpi(horizontal), PictureHeaders::dpmToPpi(vertical));
}

// The top-level boxes come before the codestream's bulk; a header box holds little beyond
// a profile, so what is read stays small for any file.
constexpr qint64 kMostJp2HeaderBytes = 64 * 1024 * 1024;
constexpr int kMostJp2Boxes = 1024;

} // namespace

std::optional<PictureHeaders::Jp2Box> PictureHeaders::jp2Box(const QByteArray& bytes, qint64 at, qint64 to)
{
    if (at < 0 || to > bytes.size() || at + 8 > to)
        return std::nullopt;
    qint64 length = be32(bytes, int(at));
    qint64 headerSize = 8;
    if (length == 1) {
        if (at + 16 > to)
            return std::nullopt;
        length = qint64(quint64(be32(bytes, int(at + 8))) << 32 | be32(bytes, int(at + 12)));
        headerSize = 16;
    } else if (length == 0) {
        length = to - at;
    }
    if (length < headerSize || length > to - at)
        return std::nullopt;
    return Jp2Box{bytes.mid(at + 4, 4), at, at + headerSize, at + length};
}

std::optional<QPointF> PictureHeaders::jpeg2000Resolution(QIODevice& device)
{
    qint64 at = 0;
    for (int k = 0; k < kMostJp2Boxes && device.seek(at); ++k) {
        const QByteArray head = device.read(16);
        if (head.size() < 8)
            return std::nullopt;
        qint64 length = be32(head, 0);
        qint64 headerSize = 8;
        if (length == 1 && head.size() == 16) {
            length = qint64(quint64(be32(head, 8)) << 32 | be32(head, 12));
            headerSize = 16;
        }
        // A box of length 0 runs to the end of the file: only the codestream does that.
        const QByteArray type = head.mid(4, 4);
        if (length < headerSize || type == "jp2c")
            return std::nullopt;
        if (type != "jp2h") {
            // A box that runs past the file ends the walk (a 64-bit length cannot overrun it).
            if (length > device.size() - at)
                return std::nullopt;
            at += length;
            continue;
        }
        if (length - headerSize > kMostJp2HeaderBytes || !device.seek(at + headerSize))
            return std::nullopt;
        const QByteArray header = device.read(length - headerSize);
        std::optional<QPointF> capture;
        qint64 inner = 0;
        while (const auto sub = jp2Box(header, inner, header.size())) {
            inner = sub->end;
            if (sub->type != "res ")
                continue;
            qint64 r = sub->content;
            while (const auto res = jp2Box(header, r, sub->end)) {
                r = res->end;
                if (res->type == "resd") {
                    if (const auto display = jp2ResolutionValue(header, *res))
                        return display;
                } else if (res->type == "resc" && !capture) {
                    capture = jp2ResolutionValue(header, *res);
                }
            }
        }
        return capture;
    }
    return std::nullopt;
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

QList<QByteArray> PictureHeaders::gifComments(QIODevice& device)
{
    // Header and screen descriptor, then the global colour table the descriptor announces.
    if (!device.seek(0))
        return {};
    const QByteArray head = device.read(13);
    if (head.size() < 13 || !head.startsWith("GIF8"))
        return {};
    auto tableSize = [](quint8 packed) { return packed & 0x80 ? 3 << ((packed & 7) + 1) : 0; };
    qint64 at = 13 + tableSize(quint8(head[10]));
    // Sub-blocks up to an empty one: the comment's text, or skipped.
    auto subBlocks = [&](QByteArray* text) {
        for (;;) {
            if (!device.seek(at))
                return false;
            const QByteArray length = device.read(1);
            if (length.isEmpty())
                return false;
            const int size = quint8(length[0]);
            ++at;
            if (size == 0)
                return true;
            if (text) {
                if (text->size() + size > kGifCommentsBound)
                    return false;
                const QByteArray data = device.read(size);
                if (data.size() < size)
                    return false;
                *text += data;
            }
            at += size;
        }
    };
    QList<QByteArray> comments;
    qint64 held = 0;
    for (;;) {
        if (!device.seek(at))
            return comments;
        const QByteArray introducer = device.read(2);
        if (introducer.isEmpty() || quint8(introducer[0]) == 0x3b)
            return comments;
        if (quint8(introducer[0]) == 0x21 && introducer.size() == 2) {
            at += 2;
            const bool comment = quint8(introducer[1]) == 0xfe;
            QByteArray text;
            if (!subBlocks(comment ? &text : nullptr))
                return comments;
            held += text.size();
            if (held > kGifCommentsBound)
                return comments;
            if (comment)
                comments << text;
        } else if (quint8(introducer[0]) == 0x2c) {
            // Image descriptor, its local colour table, the code size, then the data.
            if (!device.seek(at + 9))
                return comments;
            const QByteArray packed = device.read(1);
            if (packed.isEmpty())
                return comments;
            at += 10 + tableSize(quint8(packed[0])) + 1;
            if (!subBlocks(nullptr))
                return comments;
        } else {
            // A stray byte where a block should start: what follows cannot be told.
            return comments;
        }
    }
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

namespace {

// Reads numbers of either byte order from a TIFF file.
class TiffReader {
public:
    explicit TiffReader(QIODevice& device) : device_(device) {}

    bool begin()
    {
        if (!device_.seek(0))
            return false;
        const QByteArray header = device_.read(8);
        if (header.size() < 8)
            return false;
        if (header.startsWith("II"))
            little_ = true;
        else if (!header.startsWith("MM"))
            return false;
        if (u16(header, 2) != 42)
            return false;
        first_ = u32(header, 4);
        return true;
    }
    quint32 first() const { return first_; }

    quint16 u16(const QByteArray& bytes, int at) const
    {
        const quint8 a = quint8(bytes[at]);
        const quint8 b = quint8(bytes[at + 1]);
        return little_ ? quint16(b << 8 | a) : quint16(a << 8 | b);
    }
    quint32 u32(const QByteArray& bytes, int at) const
    {
        const quint32 a = u16(bytes, at);
        const quint32 b = u16(bytes, at + 2);
        return little_ ? (b << 16 | a) : (a << 16 | b);
    }
    // The first value of an entry: inline, or at the offset it holds when it does not fit.
    quint32 firstValue(const QByteArray& entry) const
    {
        const quint16 type = u16(entry, 2);
        const quint32 count = u32(entry, 4);
        const bool isShort = type == 3;
        if (!isShort && type != 4)
            return 0;
        const bool inline_ = (isShort ? 2u : 4u) * count <= 4u;
        QByteArray value = entry.mid(8, 4);
        if (!inline_) {
            const qint64 back = device_.pos();
            if (!device_.seek(u32(entry, 8)))
                return 0;
            value = device_.read(4);
            device_.seek(back);
            if (value.size() < (isShort ? 2 : 4))
                return 0;
        }
        return isShort ? u16(value, 0) : u32(value, 0);
    }

    QIODevice& device() { return device_; }

private:
    QIODevice& device_;
    bool little_ = false;
    quint32 first_ = 0;
};

constexpr quint16 kBitsPerSample = 258;
constexpr quint16 kPhotometric = 262;
constexpr quint16 kSamplesPerPixel = 277;
constexpr quint16 kDngVersion = 50706;
constexpr quint16 kPhotoshopTag = 34377;
// A file that states more is damaged or hostile; what is read stays small either way.
constexpr int kMostEntries = 4096;
constexpr int kMostPages = 65536;

bool inside(const QByteArray& head, int offset, int length)
{
    return offset >= 0 && length >= 0 && qint64(offset) + length <= head.size();
}

std::optional<QSize> jpeg2000CodestreamSize(const QByteArray& head, int at)
{
    // SOC, then SIZ: its length and capabilities, then the grid's size and offset.
    if (!inside(head, at, 24) || be16(head, at) != 0xff4f || be16(head, at + 2) != 0xff51)
        return std::nullopt;
    const qint64 width = qint64(be32(head, at + 8)) - be32(head, at + 16);
    const qint64 height = qint64(be32(head, at + 12)) - be32(head, at + 20);
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return std::nullopt;
    return QSize(int(width), int(height));
}

std::optional<PictureHeaders::Dimensions> jpeg2000Dimensions(const QByteArray& head)
{
    if (const auto size = jpeg2000CodestreamSize(head, 0))
        return PictureHeaders::Dimensions{*size, 24};
    // The boxes of a JP2 file: the header box holds the image header box.
    std::optional<PictureHeaders::Dimensions> found;
    auto walk = [&](auto& self, int from, int to) -> void {
        int at = from;
        while (!found && inside(head, at, 8) && at < to) {
            qint64 length = be32(head, at);
            int header = 8;
            if (length == 1) {
                if (!inside(head, at, 16))
                    return;
                length = qint64(quint64(be32(head, at + 8)) << 32 | be32(head, at + 12));
                header = 16;
            } else if (length == 0) {
                length = to - at;
            }
            if (length < header)
                return;
            // A 64-bit length may run far past the bytes read: the box then ends with them.
            const int end = length > qint64(to) - at ? to : int(at + length);
            const QByteArray type = head.mid(at + 4, 4);
            if (type == "jp2h") {
                self(self, at + header, end);
            } else if (type == "ihdr" && inside(head, at + header, 11)) {
                const quint32 height = be32(head, at + header);
                const quint32 width = be32(head, at + header + 4);
                const int components = be16(head, at + header + 8);
                const int bits = (quint8(head[at + header + 10]) & 0x7f) + 1;
                if (width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX)
                    found = PictureHeaders::Dimensions{QSize(int(width), int(height)), components * (bits > 8 ? 16 : 8)};
                return;
            } else if (type == "jp2c") {
                if (const auto size = jpeg2000CodestreamSize(head, at + header))
                    found = PictureHeaders::Dimensions{*size, 24};
                return;
            }
            if (end >= to)
                return;
            at = end;
        }
    };
    walk(walk, 0, int(head.size()));
    return found;
}

} // namespace

std::optional<PictureHeaders::TiffFacts> PictureHeaders::tiffFacts(QIODevice& device)
{
    TiffReader tiff(device);
    if (!tiff.begin())
        return std::nullopt;
    TiffFacts facts;
    QSet<quint32> seen;
    for (quint32 offset = tiff.first(); offset != 0 && facts.pages < kMostPages; ++facts.pages) {
        if (seen.contains(offset) || !device.seek(offset))
            break;
        seen.insert(offset);
        const QByteArray countBytes = device.read(2);
        if (countBytes.size() < 2)
            break;
        const int count = tiff.u16(countBytes, 0);
        if (count == 0 || count > kMostEntries)
            break;
        const QByteArray entries = device.read(qint64(count) * 12 + 4);
        if (entries.size() < count * 12 + 4)
            break;
        if (facts.pages == 0) {
            int bits = 1;
            int samples = 1;
            for (int i = 0; i < count; ++i) {
                const QByteArray entry = entries.mid(i * 12, 12);
                const quint16 tag = tiff.u16(entry, 0);
                if (tag == kBitsPerSample)
                    bits = int(tiff.firstValue(entry));
                else if (tag == kSamplesPerPixel)
                    samples = int(tiff.firstValue(entry));
                else if (tag == kDngVersion)
                    facts.dng = true;
                else if (tag == kPhotometric) {
                    const auto photometric = tiff.firstValue(entry);
                    facts.cmyk = photometric == 5;
                    facts.grey = photometric == 0 || photometric == 1;
                }
            }
            facts.bitsPerPixel = qBound(0, bits, 64) * qBound(0, samples, 16);
        }
        offset = tiff.u32(entries, count * 12);
    }
    if (facts.pages == 0)
        return std::nullopt;
    return facts;
}

bool PictureHeaders::jpegFourComponents(QIODevice& device)
{
    return jpegComponents(device) == 4;
}

namespace {

// The frame header of a JPEG (precision, size, components and their sampling factors); none
// when no whole one comes before the scan.
std::optional<QByteArray> jpegFrame(QIODevice& device)
{
    const auto frame = [](quint8 code) { return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc; };
    std::optional<QByteArray> found;
    walkJpegSegments(device, frame, [&](quint8, const QByteArray& header) {
        if (header.size() >= 6 && header.size() >= 6 + 3 * quint8(header[5]))
            found = header;
        return true;
    });
    return found;
}

} // namespace

std::optional<int> PictureHeaders::jpegComponents(QIODevice& device)
{
    const std::optional<QByteArray> frame = jpegFrame(device);
    if (!frame)
        return std::nullopt;
    return int(quint8(frame->at(5)));
}

std::optional<QSize> PictureHeaders::jpegChromaSampling(QIODevice& device)
{
    const std::optional<QByteArray> frame = jpegFrame(device);
    if (!frame || quint8(frame->at(5)) != 3)
        return std::nullopt;
    // Each component: its id, then its horizontal and vertical factors in one byte.
    auto factors = [&](int component) {
        const quint8 both = quint8(frame->at(6 + 3 * component + 1));
        return QSize(both >> 4, both & 0x0f);
    };
    const QSize luma = factors(0);
    const QSize blue = factors(1);
    if (factors(2) != blue || blue.isEmpty() || luma.isEmpty() || luma.width() % blue.width() != 0
        || luma.height() % blue.height() != 0)
        return std::nullopt;
    return QSize(luma.width() / blue.width(), luma.height() / blue.height());
}

std::optional<int> PictureHeaders::pngBitsPerPixel(const QByteArray& head)
{
    if (!inside(head, 0, 26) || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const int bits = quint8(head[24]);
    switch (quint8(head[25])) {
    case 0: return bits;     // grey
    case 2: return 3 * bits; // RGB
    case 3: return bits;     // palette
    case 4: return 2 * bits; // grey and alpha
    case 6: return 4 * bits; // RGB and alpha
    default: return std::nullopt;
    }
}

bool PictureHeaders::pngGrey(const QByteArray& head)
{
    if (!inside(head, 0, 26) || head.mid(12, 4) != "IHDR")
        return false;
    const int colourType = quint8(head[25]);
    return colourType == 0 || colourType == 4;
}

std::optional<PictureHeaders::Dimensions> PictureHeaders::magickDimensions(PictureFormat format,
                                                                           const QByteArray& head)
{
    Dimensions found;
    switch (format) {
    case PictureFormat::Photoshop: {
        if (!inside(head, 0, 26))
            return std::nullopt;
        const int channels = be16(head, 12);
        found.size = QSize(int(qMin<quint32>(be32(head, 18), INT_MAX)), int(qMin<quint32>(be32(head, 14), INT_MAX)));
        // Up to 65535 channels of up to 65535 bits each: their product is counted wide.
        found.depth = be16(head, 24) == 0 ? 1 : int(qMin<qint64>(qint64(channels) * be16(head, 22), INT_MAX));
        break;
    }
    case PictureFormat::Targa: {
        if (!inside(head, 0, 18))
            return std::nullopt;
        const auto le16 = [&](int at) { return int(quint8(head[at]) | quint8(head[at + 1]) << 8); };
        found.size = QSize(le16(12), le16(14));
        found.depth = quint8(head[16]);
        break;
    }
    case PictureFormat::SiliconGraphics: {
        if (!inside(head, 0, 12))
            return std::nullopt;
        const int channels = be16(head, 4) < 3 ? 1 : be16(head, 10);
        found.size = QSize(be16(head, 6), be16(head, 8));
        found.depth = channels * 8 * qMax(1, int(quint8(head[3])));
        break;
    }
    case PictureFormat::ApplePict: {
        // 512 bytes of application data, the picture size, then its frame.
        if (!inside(head, 0, 522))
            return std::nullopt;
        const int top = qint16(be16(head, 514));
        const int left = qint16(be16(head, 516));
        const int bottom = qint16(be16(head, 518));
        const int right = qint16(be16(head, 520));
        found.size = QSize(right - left, bottom - top);
        found.depth = 32;
        break;
    }
    case PictureFormat::Jpeg2000:
        return jpeg2000Dimensions(head);
    default:
        return std::nullopt;
    }
    if (found.size.width() <= 0 || found.size.height() <= 0)
        return std::nullopt;
    return found;
}

PictureHeaders::JpegSegments PictureHeaders::jpegOwnSegments(QIODevice& device, bool bytes)
{
    JpegSegments found;
    // Read to the scan even when only asked whether there are any: whether they fit is part of the answer.
    const bool whole = walkJpegSegments(device, appOrComment, [&](quint8 code, const QByteArray& contents) {
        if (writtenByUs(code, contents))
            return false;
        ++found.count;
        found.size += 4 + contents.size();
        if (found.size > kJpegOwnSegmentsBound) {
            found.fits = false;
            return true;
        }
        if (bytes) {
            const char head[4] = {char(0xff), char(code), char((contents.size() + 2) >> 8), char(contents.size() + 2)};
            found.bytes += QByteArray(head, 4) + contents;
        }
        return false;
    });
    // Segments that cannot all be read are not carried in part.
    if (!whole)
        found.fits = false;
    if (!found.fits)
        found.bytes.clear();
    return found;
}

QByteArray PictureHeaders::jpegImageResources(QIODevice& device)
{
    static const QByteArray name("Photoshop 3.0\0", 14);
    QByteArray block;
    walkJpegSegments(device, [](quint8 code) { return code == 0xed; }, [&](quint8, const QByteArray& contents) {
        if (contents.startsWith(name))
            block += contents.mid(name.size());
        return false;
    });
    return block;
}

std::vector<PictureHeaders::ImageResource> PictureHeaders::imageResources(const QByteArray& block)
{
    std::vector<ImageResource> resources;
    qsizetype at = 0;
    while (at + 12 <= block.size()) {
        // Photoshop writes "8BIM"; a few older programs their own signatures.
        const QByteArray signature = block.mid(at, 4);
        if (signature != "8BIM" && signature != "MeSa" && signature != "PHUT" && signature != "AgHg"
            && signature != "DCSR")
            break;
        const qsizetype nameLength = quint8(block[at + 6]);
        const qsizetype sizeAt = at + 6 + ((nameLength + 2) & ~qsizetype(1)); // the name padded to even
        if (sizeAt + 4 > block.size())
            break;
        const qsizetype size = be32(block, int(sizeAt));
        const qsizetype dataAt = sizeAt + 4;
        if (size > block.size() - dataAt)
            break;
        const qsizetype next = std::min<qsizetype>(dataAt + ((size + 1) & ~qsizetype(1)), block.size());
        resources.push_back({be16(block, int(at + 4)), block.mid(at, next - at), block.mid(dataAt, size)});
        at = next;
    }
    return resources;
}

bool PictureHeaders::holdsOwnImageResources(const QByteArray& block)
{
    for (const ImageResource& resource : imageResources(block)) {
        if (resource.id != kIptcResource && resource.id != kIptcDigestResource && resource.id != kResolutionResource
            && resource.id != kProfileResource)
            return true;
    }
    return false;
}

bool PictureHeaders::holdsUnreadIptc(const QByteArray& block)
{
    const auto resources = imageResources(block);
    const bool held = std::any_of(resources.begin(), resources.end(), [](const ImageResource& resource) {
        return resource.id == kIptcResource && !resource.data.isEmpty();
    });
    if (!held)
        return false;
    // Asked of the library itself: where it finds them, it reads them.
    const Exiv2::byte* record = nullptr;
    uint32_t headerSize = 0;
    uint32_t dataSize = 0;
    try {
        return Exiv2::Photoshop::locateIptcIrb(reinterpret_cast<const Exiv2::byte*>(block.constData()),
                                               long(block.size()), &record, &headerSize, &dataSize) != 0
            || dataSize == 0;
    } catch (const std::exception&) {
        return true;
    }
}

bool PictureHeaders::imageResourcesWhole(const QByteArray& block)
{
    qsizetype read = 0;
    for (const ImageResource& resource : imageResources(block))
        read += resource.whole.size();
    // Some writers pad the block; anything else behind the last resource read is one that is not.
    for (qsizetype at = read; at < block.size(); ++at) {
        if (block[at] != '\0')
            return false;
    }
    return true;
}

std::optional<QPointF> PictureHeaders::resourceResolution(const QByteArray& block)
{
    for (const ImageResource& resource : imageResources(block)) {
        if (resource.id != kResolutionResource || resource.data.size() < 16)
            continue;
        // Both are pixels per inch in 16.16 fixed point, whatever unit they are shown in.
        const double x = be32(resource.data, 0) / 65536.0;
        const double y = be32(resource.data, 8) / 65536.0;
        if (x > 0 && y > 0)
            return QPointF(roundedToTenth(x), roundedToTenth(y));
    }
    return std::nullopt;
}

QByteArray PictureHeaders::imageResourcesOf(QIODevice& device)
{
    if (!device.seek(0))
        return {};
    const QByteArray head = device.read(34);
    if (head.startsWith("\xff\xd8"))
        return jpegImageResources(device);
    if (head.startsWith("8BPS") && head.size() >= 30) {
        // The header, then the colour mode data and the resources, each led by its length.
        const qint64 resourcesAt = 30 + qint64(be32(head, 26));
        if (!device.seek(resourcesAt))
            return {};
        const QByteArray length = device.read(4);
        if (length.size() < 4 || be32(length, 0) > kImageResourcesBound)
            return {};
        const QByteArray block = device.read(be32(length, 0));
        return block.size() == qint64(be32(length, 0)) ? block : QByteArray();
    }
    TiffReader tiff(device);
    if (!tiff.begin() || !device.seek(tiff.first()))
        return {};
    const QByteArray countBytes = device.read(2);
    if (countBytes.size() < 2)
        return {};
    const int count = qMin(int(tiff.u16(countBytes, 0)), kMostEntries);
    const QByteArray entries = device.read(qint64(count) * 12);
    for (int i = 0; i + 1 <= count && (i + 1) * 12 <= entries.size(); ++i) {
        const QByteArray entry = entries.mid(i * 12, 12);
        if (tiff.u16(entry, 0) != kPhotoshopTag)
            continue;
        // Written as bytes (BYTE or UNDEFINED) by most programs, as LONGs by a few.
        const quint16 type = tiff.u16(entry, 2);
        const qint64 size = qint64(tiff.u32(entry, 4)) * (type == 4 ? 4 : 1);
        if (size > kImageResourcesBound)
            return {};
        if (size <= 4)
            return entry.mid(8, int(size));
        if (!device.seek(tiff.u32(entry, 8)))
            return {};
        const QByteArray block = device.read(size);
        return block.size() == size ? block : QByteArray();
    }
    return {};
}

namespace {

// The code of the next marker behind entropy-coded data, stepping over its stuffed zeros,
// restart markers and fill bytes; the device is left just past the marker. None at the end.
std::optional<quint8> nextCodedMarker(QIODevice& device)
{
    bool afterFill = false;
    for (;;) {
        const qint64 start = device.pos();
        const QByteArray chunk = device.read(1 << 16);
        if (chunk.isEmpty())
            return std::nullopt;
        const char* bytes = chunk.constData();
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            if (!afterFill) {
                const void* fill = std::memchr(bytes + i, 0xff, size_t(chunk.size() - i));
                if (!fill)
                    break;
                i = static_cast<const char*>(fill) - bytes;
                afterFill = true;
                continue;
            }
            const quint8 code = quint8(bytes[i]);
            if (code == 0xff)
                continue;
            afterFill = false;
            if (code == 0 || (code >= 0xd0 && code <= 0xd7))
                continue;
            if (!device.seek(start + i + 1))
                return std::nullopt;
            return code;
        }
    }
}

// Where a JPEG's first picture ends: just past its end-of-image marker, reached through its
// segments and the entropy-coded data of each scan. None when it has no end.
std::optional<qint64> jpegPictureEnd(QIODevice& device)
{
    if (!walkJpegSegments(device, [](quint8) { return false; }, [](quint8, const QByteArray&) { return false; }))
        return std::nullopt;
    // The walk stops just past the first scan's marker, or the end's.
    char last = 0;
    if (!device.seek(device.pos() - 1) || !device.getChar(&last))
        return std::nullopt;
    quint8 code = quint8(last);
    for (int markers = 0; markers < 1000000; ++markers) {
        if (code == 0xd9)
            return device.pos();
        if (code != 0x01 && code != 0xd8) {
            // A scan's header, or tables between scans: stepped over by their length.
            const QByteArray length = device.read(2);
            if (length.size() < 2 || be16(length, 0) < 2 || !device.seek(device.pos() + be16(length, 0) - 2))
                return std::nullopt;
        }
        const std::optional<quint8> next = nextCodedMarker(device);
        if (!next)
            return std::nullopt;
        code = *next;
    }
    return std::nullopt;
}

} // namespace

PictureHeaders::JpegTrailer PictureHeaders::jpegTrailer(QIODevice& device, bool bytes)
{
    JpegTrailer found;
    const std::optional<qint64> end = jpegPictureEnd(device);
    if (!end || !device.seek(*end))
        return found;
    const qint64 size = device.size() - *end;
    if (size <= 0)
        return found;
    // Whether it is padding, or where a further picture starts, shows early; the whole
    // trailer is read only when it is carried.
    constexpr qint64 probe = 1024 * 1024;
    const bool whole = bytes && size <= kJpegTrailerBound;
    const QByteArray read = device.read(whole ? size : qMin(size, probe));
    if (whole && read.size() < size)
        return found;
    const bool padding = std::all_of(read.begin(), read.end(), [](char c) { return c == 0 || quint8(c) == 0xff; });
    if (padding && read.size() == size)
        return found;
    found.size = size;
    found.fits = size <= kJpegTrailerBound;
    found.pictures = read.contains(QByteArray("\xff\xd8\xff", 3));
    if (whole)
        found.bytes = read;
    return found;
}

PictureHeaders::JpegMultiPicture PictureHeaders::jpegMultiPicture(QIODevice& device)
{
    JpegMultiPicture found;
    qint64 header = -1;
    walkJpegSegments(device, [](quint8 code) { return code == 0xe2; }, [&](quint8, const QByteArray& contents) {
        if (!contents.startsWith(QByteArray("MPF\0", 4)))
            return false;
        const quint16 length = quint16(contents.size() + 2);
        found.segment = QByteArray("\xff\xe2", 2) + char(length >> 8) + char(length & 0xff) + contents;
        // The walk has just read the contents: the header follows their name.
        header = device.pos() - contents.size() + 4;
        return true;
    });
    const std::optional<qint64> end = found.segment.isEmpty() ? std::nullopt : jpegPictureEnd(device);
    if (!end || *end < header)
        return {};
    found.headerToEnd = *end - header;
    return found;
}

} // namespace kelvara
