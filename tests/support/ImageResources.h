#pragma once

#include "platform/export/ProfileChunks.h"
#include "platform/pictures/PictureHeaders.h"
#include "tests/support/FileBytes.h"
#include "tests/support/OwnSegments.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QList>
#include <QtEndian>

namespace kelvara::test {

// One Photoshop image resource: signature, id, its name as a Pascal string padded to even,
// size, data padded to even.
inline QByteArray imageResource(quint16 id, const QByteArray& name, const QByteArray& data,
                                const char* signature = "8BIM")
{
    QByteArray resource(signature, 4);
    resource += char(id >> 8);
    resource += char(id & 0xff);
    resource += char(name.size()) + name;
    if ((name.size() + 1) % 2)
        resource += '\0';
    char size[4];
    qToBigEndian(quint32(data.size()), size);
    resource += QByteArray(size, 4) + data;
    if (data.size() % 2)
        resource += '\0';
    return resource;
}

// IPTC datasets: the record version and a caption.
inline QByteArray iptcCaption(const QByteArray& caption)
{
    return QByteArray("\x1c\x02\x00\x00\x02\x00\x04", 7) + QByteArray("\x1c\x02\x78", 3) + char(caption.size() >> 8)
        + char(caption.size() & 0xff) + caption;
}

inline constexpr char kFileCaption[] = "caption the file had";

// What an editor leaves in a JPEG it saved: a clipping path long enough that the block goes
// on over a second segment, the copyright flag, a URL, 200 pixels per inch, the IPTC datasets
// and their digest.
inline QByteArray editorsImageResources()
{
    QByteArray path(70000, Qt::Uninitialized);
    for (int i = 0; i < path.size(); ++i)
        path[i] = char((i * 13 + i / 26) & 0xff);
    const QByteArray iptc = iptcCaption(kFileCaption);
    return imageResource(2000, "Path 1", path) + imageResource(0x040a, {}, QByteArray(1, '\x01'))
        + imageResource(0x040b, {}, "http://example.com/licence")
        + imageResource(0x03ed, {}, QByteArray("\x00\xc8\x00\x00\x00\x01\x00\x01\x00\xc8\x00\x00\x00\x01\x00\x01", 16))
        + imageResource(0x0404, {}, iptc)
        + imageResource(0x0425, {}, QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
}

inline constexpr char kHiddenCaption[] = "caption behind another program's resource";

// A block whose IPTC datasets (and their digest) lie behind a resource the metadata library
// cannot walk past: one of another program's `signature`, or one with a long `name`.
inline QByteArray resourcesHidingIptc(const char* signature, const QByteArray& name = {})
{
    const QByteArray iptc = iptcCaption(kHiddenCaption);
    return imageResource(0x0bb8, name, "another program's settings", signature) + imageResource(0x0404, {}, iptc)
        + imageResource(0x0425, {}, QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
}

// The IPTC resource and digest of such a block, whole, as a carried block must hold them.
inline QByteArray hiddenIptcResources()
{
    const QByteArray block = resourcesHidingIptc("MeSa");
    return block.mid(block.indexOf(QByteArray("8BIM\x04\x04", 6)));
}

// The resources in APP13 "Photoshop 3.0" segments, each as full as a segment allows or
// holding `share` bytes of them.
inline QByteArray photoshopSegments(const QByteArray& resources, qsizetype share = 65519)
{
    const QByteArray name("Photoshop 3.0\0", 14);
    QByteArray segments;
    for (qsizetype at = 0; at < resources.size(); at += share)
        segments += jpegSegment(0xed, name + resources.mid(at, share));
    return segments;
}

// A JPEG of `picture` whose JFIF header states no unit and whose only resolution lies in its
// Photoshop resources (see editorsImageResources); `exif` as jpegWithSegments takes it.
inline QByteArray jpegWithImageResources(const QImage& picture, const QByteArray& exif = {})
{
    QByteArray jpeg = jpegWithSegments(picture, photoshopSegments(editorsImageResources()), exif);
    if (jpeg.size() > 13)
        jpeg[13] = '\0'; // the JFIF density's unit: none, an aspect ratio only
    return jpeg;
}

// The Photoshop resources a JPEG, TIFF (its Photoshop tag, in the first directory) or
// Photoshop file holds; empty when it has none.
inline QByteArray imageResourcesIn(const QString& path)
{
    const QByteArray bytes = contents(path);
    if (bytes.startsWith("8BPS")) {
        const auto section = ProfileChunks::psdResourceSection(bytes);
        return section ? bytes.mid(section->first, section->second - section->first) : QByteArray();
    }
    if (bytes.startsWith("II*") || bytes.startsWith("MM\0*")) {
        const bool little = bytes.startsWith("II");
        const auto u16 = [&](qsizetype at) {
            return little ? qFromLittleEndian<quint16>(bytes.constData() + at) : qFromBigEndian<quint16>(bytes.constData() + at);
        };
        const auto u32 = [&](qsizetype at) {
            return little ? qFromLittleEndian<quint32>(bytes.constData() + at) : qFromBigEndian<quint32>(bytes.constData() + at);
        };
        const qsizetype directory = u32(4);
        if (directory + 2 > bytes.size())
            return {};
        for (int i = 0; i < u16(directory); ++i) {
            const qsizetype entry = directory + 2 + 12 * i;
            if (entry + 12 <= bytes.size() && u16(entry) == 34377) {
                const quint32 count = u32(entry + 4);
                return count <= 4 ? bytes.mid(entry + 8, count) : bytes.mid(u32(entry + 8), count);
            }
        }
        return {};
    }
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return PictureHeaders::jpegImageResources(buffer);
}

// The resources of a block but its IPTC and their digest, whole and in order.
inline QList<QByteArray> resourcesBesideIptc(const QByteArray& block)
{
    QList<QByteArray> kept;
    for (const auto& resource : PictureHeaders::imageResources(block)) {
        if (resource.id != PictureHeaders::kIptcResource && resource.id != PictureHeaders::kIptcDigestResource)
            kept << resource.whole;
    }
    return kept;
}

// The data of a block's resource `id`; empty when it has none.
inline QByteArray resourceData(const QByteArray& block, quint16 id)
{
    for (const auto& resource : PictureHeaders::imageResources(block)) {
        if (resource.id == id)
            return resource.data;
    }
    return {};
}

} // namespace kelvara::test
