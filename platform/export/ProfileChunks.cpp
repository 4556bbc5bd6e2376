#include "platform/export/ProfileChunks.h"

#include "platform/pictures/ColorProfile.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace kelvara::ProfileChunks {

namespace {

quint32 crc32(const QByteArray& bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

quint32 read32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// The PNG with `chunk` right after its header chunk, without the chunks of the types that
// `replaced` names.
std::optional<QByteArray> pngWithChunkAfterHeader(const QByteArray& png, const QByteArray& chunk,
                                                  const QList<QByteArray>& replaced)
{
    static const QByteArray signature("\x89PNG\r\n\x1A\n");
    if (!png.startsWith(signature))
        return std::nullopt;
    QByteArray out = signature;
    qsizetype at = signature.size();
    bool sawHeader = false;
    while (at + 12 <= png.size()) {
        const quint32 length = read32(png, at);
        if (length > quint32(png.size() - at - 12))
            return std::nullopt;
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray existing = png.mid(at, 12 + qsizetype(length));
        at += existing.size();
        if (replaced.contains(type))
            continue;
        out += existing;
        if (type == "IHDR") {
            out += chunk;
            sawHeader = true;
        }
        if (type == "IEND")
            return sawHeader ? std::optional<QByteArray>(out) : std::nullopt;
    }
    return std::nullopt;
}

const QByteArray kIccSignature("ICC_PROFILE\0", 12);

struct JpegSegment {
    quint8 marker = 0;
    qsizetype at = 0;     // where its FF marker byte is
    qsizetype length = 0; // the whole segment, marker included
};

// The segments before the compressed data (up to and without SOS); none when the file is not
// a JPEG or a segment runs past the end.
std::optional<QList<JpegSegment>> jpegHeaderSegments(const QByteArray& jpeg)
{
    if (!jpeg.startsWith("\xFF\xD8"))
        return std::nullopt;
    QList<JpegSegment> segments;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        if (quint8(jpeg[at]) != 0xFF)
            return std::nullopt;
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA)
            return segments;
        const qsizetype length = 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        if (length < 4 || at + length > jpeg.size())
            return std::nullopt;
        segments.append({marker, at, length});
        at += length;
    }
    return std::nullopt;
}

bool isIccSegment(const QByteArray& jpeg, const JpegSegment& segment)
{
    return segment.marker == 0xE2 && segment.length >= 4 + kIccSignature.size()
        && jpeg.mid(segment.at + 4, kIccSignature.size()) == kIccSignature;
}

} // namespace

bool jpegHasIccProfile(const QByteArray& jpeg)
{
    const auto segments = jpegHeaderSegments(jpeg);
    if (!segments)
        return false;
    return std::any_of(segments->begin(), segments->end(),
                       [&](const JpegSegment& segment) { return isIccSegment(jpeg, segment); });
}

namespace {

// Whether the profile describes colours of as many components as the JPEG's frame holds:
// grey for one, RGB for three, CMYK for four. Readers refuse a profile of another model.
bool profileFitsFrame(const QByteArray& jpeg, const QList<JpegSegment>& segments, const QByteArray& profile)
{
    for (const JpegSegment& segment : segments) {
        const bool frame = segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4
            && segment.marker != 0xC8 && segment.marker != 0xCC;
        if (!frame || segment.length < 10)
            continue;
        const ColorProfile colours = ColorProfile::fromBytes(profile);
        switch (quint8(jpeg[segment.at + 9])) {
        case 1: return colours.isGrey();
        case 3: return colours.isRgb();
        case 4: return colours.isCmyk();
        default: return false;
        }
    }
    return false;
}

} // namespace

std::optional<QByteArray> jpegWithIccProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    const auto segments = jpegHeaderSegments(jpeg);
    if (!segments || profile.isEmpty() || !profileFitsFrame(jpeg, *segments, profile))
        return std::nullopt;
    qsizetype insertAt = 2;
    for (const JpegSegment& segment : *segments) {
        if (isIccSegment(jpeg, segment))
            return std::nullopt;
    }
    // JFIF and Exif readers expect their segment right after SOI: the profile goes behind them.
    for (const JpegSegment& segment : *segments) {
        if (segment.at != insertAt || (segment.marker != 0xE0 && segment.marker != 0xE1))
            break;
        insertAt += segment.length;
    }
    // A segment holds at most 65535 - 2 (length) - 14 (signature, number, count) bytes.
    constexpr qsizetype kChunk = 65519;
    const qsizetype count = (profile.size() + kChunk - 1) / kChunk;
    if (count > 255)
        return std::nullopt;
    QByteArray app2;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray part = profile.mid(i * kChunk, kChunk);
        const quint16 length = quint16(2 + kIccSignature.size() + 2 + part.size());
        app2 += char(0xFF);
        app2 += char(0xE2);
        app2 += char(length >> 8);
        app2 += char(length & 0xFF);
        app2 += kIccSignature;
        app2 += char(i + 1);
        app2 += char(count);
        app2 += part;
    }
    return jpeg.left(insertAt) + app2 + jpeg.mid(insertAt);
}

std::optional<QByteArray> pngWithIccProfile(const QByteArray& png, const QByteArray& profile)
{
    // qCompress puts the length in front of a zlib stream; PNG wants the stream alone.
    const QByteArray iccp = pngChunk("iCCP", QByteArray("ICC profile") + '\0' + '\0'
                                                  + qCompress(profile, 9).mid(4));
    return pngWithChunkAfterHeader(png, iccp, {"iCCP", "sRGB", "gAMA"});
}

std::optional<QByteArray> pngWithExif(const QByteArray& png, const QByteArray& exif)
{
    return pngWithChunkAfterHeader(png, pngChunk("eXIf", exif), {"eXIf"});
}

std::optional<std::pair<qsizetype, qsizetype>> psdResourceSection(const QByteArray& psd)
{
    // Header (26 bytes), then the colour mode data and the image resources, each led by
    // its length.
    if (psd.size() < 34 || !psd.startsWith("8BPS"))
        return std::nullopt;
    const qsizetype modeLength = read32(psd, 26);
    const qsizetype resourcesAt = 30 + modeLength;
    if (resourcesAt + 4 > psd.size())
        return std::nullopt;
    const qsizetype resourcesLength = read32(psd, resourcesAt);
    const qsizetype resourcesEnd = resourcesAt + 4 + resourcesLength;
    if (resourcesEnd > psd.size())
        return std::nullopt;
    return std::make_pair(resourcesAt + 4, resourcesEnd);
}

std::optional<QByteArray> psdWithIccProfile(const QByteArray& psd, const QByteArray& profile)
{
    constexpr quint16 iccResource = 1039;
    const auto section = psdResourceSection(psd);
    if (!section)
        return std::nullopt;
    const qsizetype resourcesAt = section->first - 4;
    const qsizetype resourcesEnd = section->second;

    QByteArray resources;
    qsizetype at = resourcesAt + 4;
    while (at < resourcesEnd) {
        if (at + 8 > resourcesEnd || psd.mid(at, 4) != "8BIM")
            return std::nullopt;
        const quint16 id = qFromBigEndian<quint16>(psd.constData() + at + 4);
        const qsizetype nameLength = quint8(psd[at + 6]);
        const qsizetype sizeAt = at + 6 + ((nameLength + 2) & ~qsizetype(1)); // padded to even
        if (sizeAt + 4 > resourcesEnd)
            return std::nullopt;
        const qsizetype dataLength = read32(psd, sizeAt);
        const qsizetype next = sizeAt + 4 + ((dataLength + 1) & ~qsizetype(1));
        if (next > resourcesEnd)
            return std::nullopt;
        if (id != iccResource)
            resources += psd.mid(at, next - at);
        at = next;
    }
    QByteArray icc = QByteArray("8BIM") + char(iccResource >> 8) + char(iccResource & 0xFF);
    icc += QByteArray(2, '\0'); // empty name, padded to even
    icc += bigEndian32(quint32(profile.size())) + profile;
    if (profile.size() % 2)
        icc += '\0';
    resources += icc;

    return psd.left(resourcesAt) + bigEndian32(quint32(resources.size())) + resources
         + psd.mid(resourcesEnd);
}

} // namespace kelvara::ProfileChunks
