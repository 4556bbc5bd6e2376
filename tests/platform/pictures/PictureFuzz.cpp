// Mutated copies of one small file per format, read through the whole import layer: none
// may crash, hang or exhaust memory. Not part of the ordinary test run (see README).
#include "platform/pictures/MacPaintReader.h"
#include "platform/pictures/MayaIffReader.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kelvara;
using namespace kelvara::test;

namespace {

int iterations()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("KELVARA_FUZZ_ITERATIONS", &ok);
    return ok && count > 0 ? count : 3000;
}

// One mutation of a few kinds at random places: flipped bits, bytes set to edge values,
// 32-bit fields set to huge or zero sizes, a cut-off end, a repeated or removed stretch.
QByteArray mutate(const QByteArray& original, std::mt19937& random)
{
    QByteArray bytes = original;
    auto at = [&](qsizetype size) { return qsizetype(random() % quint32(qMax<qsizetype>(1, size))); };
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        switch (random() % 6) {
        case 0:
            bytes[at(bytes.size())] ^= char(1 << (random() % 8));
            break;
        case 1: {
            static const char edge[] = {0, char(0xff), 0x7f, char(0x80), 1};
            bytes[at(bytes.size())] = edge[random() % sizeof(edge)];
            break;
        }
        case 2: {
            const qsizetype pos = at(bytes.size() - 3);
            const quint32 value = random() % 2 ? 0xffffffffu : (random() % 2 ? 0u : 0x7fff0000u);
            for (int i = 0; i < 4 && pos + i < bytes.size(); ++i)
                bytes[pos + i] = char(value >> (8 * (3 - i)));
            break;
        }
        case 3:
            bytes.truncate(at(bytes.size()));
            break;
        case 4: {
            const qsizetype pos = at(bytes.size());
            bytes.insert(pos, bytes.mid(at(bytes.size()), 1 + at(64)));
            break;
        }
        default:
            bytes.remove(at(bytes.size()), 1 + at(32));
            break;
        }
    }
    return bytes;
}

QByteArray qtBytes(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

struct Seed {
    const char* name;
    std::function<QByteArray()> bytes;
};

void readEverything(const QString& path)
{
    PictureImporter importer(path);
    PictureSniffer::canImport(path);
    importer.imageDescription();
    importer.quality();
    importer.metadataItems();
    importer.iccProfile();
    const QImage picture = importer.makePicture();
    if (!picture.isNull()) {
        EXPECT_EQ(picture.size(), importer.bounds());
    }
    importer.makeScaledPicture(QSize(32, 32));
}

} // namespace

TEST(PictureFuzz, MutatedFilesNeverCrash)
{
    const QImage picture = patternPicture(24, 17);
    QImage withAlpha = picture.convertToFormat(QImage::Format_ARGB32);
    withAlpha.setPixel(3, 3, qRgba(10, 20, 30, 40));
    const Seed seeds[] = {
        {"raw.iff", [&] { return mayaIffBytes(picture, false, 5); }},
        {"packed.iff", [&] { return mayaIffBytes(withAlpha, true, 4); }},
        {"plain.pntg", [&] { return macPaintBytes(quadrantPicture(576, 720)); }},
        {"wrapped.pntg", [&] { return macPaintBytes(quadrantPicture(100, 100), true); }},
        {"photo.jpg", [&] { return qtBytes(picture, "jpeg"); }},
        {"photo.png", [&] { return qtBytes(picture, "png"); }},
        {"photo.bmp", [&] { return qtBytes(picture, "bmp"); }},
        {"photo.tif", [&] { return tiffBytes(picture, 300); }},
        {"photo.gif", [&] { return gifBytes(picture); }},
        {"photo.psd", [&] { return magickBytes(picture, "PSD", 300); }},
        {"photo.sgi", [&] { return magickBytes(picture, "SGI"); }},
        {"photo.tga", [&] { return magickBytes(picture, "TGA"); }},
        {"photo.pct", [&] { return magickBytes(picture, "PICT"); }},
        {"photo.jp2", [&] { return magickBytes(picture, "JP2"); }},
    };
    QTemporaryDir dir;
    const int count = iterations();
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const QByteArray original = seed.bytes();
        ASSERT_FALSE(original.isEmpty());
        std::mt19937 random(quint32(qHash(QByteArray(seed.name))));
        const QString path = dir.filePath(QString::fromLatin1(seed.name));
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = mutate(original, random);
            MayaIffReader::readHeader(bytes);
            MayaIffReader::read(bytes);
            MacPaintReader::read(bytes);
            MetadataReader::readBytes(bytes);
            ASSERT_TRUE(writeFile(path, bytes));
            readEverything(path);
        }
    }
}
