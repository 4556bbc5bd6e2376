// Mutated copies of one small file per format, read through the whole import layer: none
// may crash, hang or exhaust memory. Not part of the ordinary test run (see README). The
// readers of the program's own files are fuzzed below.
#include "browser/MarksFile.h"
#include "platform/pictures/jpeg/JpegEighthDecoder.h"
#include "platform/pictures/jpeg/JpegQuarterDecoder.h"
#include "platform/pictures/jpeg/JpegReducedDecoder.h"
#include "platform/pictures/MacPaintReader.h"
#include "platform/pictures/MayaIffReader.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/pictures/RawDecoder.h"

#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/PrefsClass.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageResources.h"
#include "tests/support/OwnSegments.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

using namespace kelvara;
using namespace kelvara::test;
using kelvara::test::TempHomeTest;

namespace {

int iterations()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("KELVARA_FUZZ_ITERATIONS", &ok);
    return ok && count > 0 ? count : 3000;
}

// Where this run's mutations come from: KELVARA_FUZZ_SEED when given, to repeat a run, else a
// new one each run. Printed, so a run that finds a fault can be repeated.
quint32 runSeed()
{
    static const quint32 seed = [] {
        bool ok = false;
        const quint32 given = qEnvironmentVariable("KELVARA_FUZZ_SEED").toUInt(&ok);
        const quint32 chosen = ok ? given : std::random_device{}();
        std::printf("Damaged files from seed %u (KELVARA_FUZZ_SEED=%u repeats them)\n", chosen, chosen);
        std::fflush(stdout);
        return chosen;
    }();
    return seed;
}

// The random source of one stream of damaged files: this run's seed, told apart by name.
std::mt19937 mutations(const char* name)
{
    std::seed_seq seeds{runSeed(), quint32(qHash(QByteArray(name)))};
    return std::mt19937(seeds);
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

struct Seed {
    const char* name;
    std::function<QByteArray()> bytes;
};

// A small Photoshop block: IPTC behind another program's resource, a URL and the copyright
// flag.
QByteArray smallImageResources()
{
    return resourcesHidingIptc("MeSa") + imageResource(0x040b, {}, "http://example.com/licence")
        + imageResource(0x040a, {}, QByteArray(1, '\x01'));
}

// The JP2 file with every box after the signature stated with an extended (64-bit) length,
// as writers of large files state them; empty when a box cannot be walked.
QByteArray withExtendedLengths(const QByteArray& jp2)
{
    constexpr qsizetype kSignature = 12;
    QByteArray extended = jp2.left(kSignature);
    for (qsizetype at = kSignature; at < jp2.size();) {
        if (at + 8 > jp2.size())
            return {};
        qint64 length = qFromBigEndian<quint32>(jp2.constData() + at);
        if (length == 0)
            length = jp2.size() - at;
        if (length < 8 || length > jp2.size() - at)
            return {};
        QByteArray header(16, '\0');
        qToBigEndian(quint32(1), header.data());
        header.replace(4, 4, jp2.mid(at + 4, 4));
        qToBigEndian(quint64(length + 8), header.data() + 8);
        extended += header + jp2.mid(at + 8, length - 8);
        at += length;
    }
    return extended;
}

void readEverything(const QString& path)
{
    PictureImporter importer(path);
    PictureSniffer::canImport(path);
    importer.imageDescription();
    importer.quality();
    importer.metadataItems();
    importer.iccProfile();
    // What a copy would lose beside the pixels: segments, a trailer and Photoshop resources,
    // read from the header alone (the pixels are decoded below).
    StoredPixels beside;
    beside.ownSegments = beside.uncarriedSegments = beside.imageResources = beside.unreadIptc = true;
    beside.trailer = beside.uncarriedTrailer = true;
    storedPixelsOf(path, beside);
    const QImage picture = importer.makePicture();
    if (!picture.isNull()) {
        EXPECT_EQ(picture.size(), importer.bounds());
    }
    importer.makeScaledPicture(QSize(32, 32));
    if (PictureSniffer::isCameraRaw(path) || path.endsWith(QLatin1String(".dng"))) {
        int width = 0;
        int height = 0;
        rawPictureSize(path);
        OpenRawImage(path, width, height, RawWhiteBalanceAuto, 1.2, 0.8, 1.0);
    }
}

// Whether the file gives its picture: developed, for a camera-raw file.
bool readsWhole(const QString& path)
{
    if (path.endsWith(QLatin1String(".dng"))) {
        int width = 0;
        int height = 0;
        return !OpenRawImage(path, width, height, RawWhiteBalanceAuto, 1.0, 1.0, 1.0).isNull();
    }
    return !PictureImporter(path).makePicture().isNull();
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
        {"inks.psd", [&] { return inkMagickBytes(24, 16, "PSD", {}); }},
        {"grey-l-star.psd", [&] { return greyMagickBytes(24, 16, "PSD", linearGreyProfileBytes()); }},
        {"inks-tiled-planes-16-bit-alpha.tif",
         [&] { return inkTiffBytes(40, 24, {}, {.tiled = true, .planar = true, .deep = true, .alpha = true}); }},
        {"inks-tiled-lzw.tif", [&] { return inkTiffBytes(40, 24, {}, {.tiled = true, .lzw = true}); }},
        {"inks-planes-alpha.tif", [&] { return inkTiffBytes(24, 17, {}, {.planar = true, .alpha = true}); }},
        {"photo.webp", [&] { return qtBytes(picture, "webp"); }},
        {"shot.dng", [&] { return dngBytes(32, 24, 12000, 16000, 10000, 6); }},
        {"oriented.png", [&] { return pngWithExifChunk(qtBytes(picture, "png"), exifBlock(6)); }},
        // What the readers of a JPEG's trailer, a Photoshop block and 64-bit boxes meet.
        {"trailer.jpg", [&] { return jpegWithSegments(picture, {}) + jpegTrailer(); }},
        {"resources-over-segments.jpg",
         [&] { return jpegWithSegments(picture, photoshopSegments(smallImageResources(), 60)); }},
        {"resources.tif", [&] { return tiffBytes(picture, 300, smallImageResources()); }},
        {"extended-lengths.jp2", [&] { return withExtendedLengths(magickBytes(picture, "JP2")); }},
    };
    QTemporaryDir dir;
    const int count = iterations();
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const QByteArray original = seed.bytes();
        ASSERT_FALSE(original.isEmpty());
        std::mt19937 random = mutations(seed.name);
        const QString path = dir.filePath(QString::fromLatin1(seed.name));
        // Damaged copies of a file that reads reach past its header.
        ASSERT_TRUE(writeFile(path, original));
        ASSERT_TRUE(readsWhole(path));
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

namespace {

// Mutated copies of `original` written to `path` and handed to `read` each time.
void fuzzFile(const char* name, const QByteArray& original, const QString& path,
              const std::function<void()>& read)
{
    SCOPED_TRACE(name);
    ASSERT_FALSE(original.isEmpty());
    std::mt19937 random = mutations(name);
    const int count = iterations();
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(writeFile(path, mutate(original, random)));
        read();
    }
}

class StoreFuzz : public TempHomeTest {};

} // namespace

// The program's own files (a folder's marks, the preferences, the thumbnail cache's entries)
// are read the same way: damaged copies give what can be read, never a crash or a hang.
TEST_F(StoreFuzz, DamagedMarksFilesNeverCrash)
{
    const QString folder = home.file(QStringLiteral("Pictures"));
    const QByteArray original =
        MarksFile::format({{QStringLiteral("beach.jpg"), 3}, {QStringLiteral("a : b.png"), 9},
                           {QStringLiteral("\u00e9t\u00e9.tif"), 1}, {QStringLiteral("x"), 0}});
    fuzzFile("marks", original, folder + QLatin1Char('/') + MarksFile::kName, [&] {
        const MarksFile::Stored stored = MarksFile::read(folder);
        stored.marks.of(QStringLiteral("beach.jpg"));
        stored.marks.of(QStringLiteral("a : b.png"));
    });
}

TEST_F(StoreFuzz, DamagedPreferencesNeverCrash)
{
    PrefsClass::reset();
    ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    PrefsClass::SetPrefString(QStringLiteral("EditAppPath"), QStringLiteral("/usr/bin/gimp"));
    PrefsClass::SetPrefBoolean(QStringLiteral("preload"), true);
    PrefsClass::SetPrefString(QStringLiteral("mark1"), QStringLiteral("First"));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    const QString path = PrefsClass::prefFile;
    fuzzFile("preferences", readFile(path), path, [&] {
        PrefsClass::reset();
        PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs"));
        PrefsClass::GetPrefString(QStringLiteral("EditAppPath"), QString());
        PrefsClass::GetPrefBoolean(QStringLiteral("preload"), false);
    });
    PrefsClass::reset();
}

TEST_F(StoreFuzz, DamagedThumbnailCacheEntriesNeverCrash)
{
    const QString picture = home.file(QStringLiteral("Pictures/photo.png"));
    ASSERT_TRUE(writeFile(picture, qtBytes(patternPicture(40, 30), "png")));
    ASSERT_TRUE(ThumbnailCache::write(picture, patternPicture(40, 30)));
    const QString entry = ThumbnailCache::entryPath(picture);
    fuzzFile("thumbnail entry", readFile(entry), entry, [&] {
        const QImage read = ThumbnailCache::read(picture);
        if (!read.isNull()) {
            EXPECT_LE(read.width(), ThumbnailCache::kNormalSize);
            EXPECT_LE(read.height(), ThumbnailCache::kNormalSize);
        }
    });
}

// JPEGs made small at 1/8 go through the program's own decoder: a damaged copy gives
// libjpeg's own picture (when libjpeg reads it without a warning) or none, never other pixels.
TEST(PictureFuzz, DamagedJpegsAtAnEighthGiveLibjpegsPictureOrNone)
{
    JpegLayout restarting;
    restarting.restartInterval = 3;
    JpegLayout wide;
    wide.lumaH = 2;
    wide.lumaV = 1;
    wide.quality = 95;
    wide.optimized = true;
    JpegLayout full;
    full.lumaH = 1;
    full.lumaV = 1;
    full.quality = 50;
    const struct {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"eighth-420-restarts.jpg", libjpegBytes(patternPicture(83, 61), restarting)},
        {"eighth-422-optimized.jpg", libjpegBytes(patternPicture(83, 61), wide)},
        {"eighth-444.jpg", libjpegBytes(patternPicture(83, 61), full)},
    };
    QTemporaryDir dir;
    for (const auto& seed : seeds) {
        const QString path = dir.filePath(QString::fromLatin1(seed.name));
        fuzzFile(seed.name, seed.bytes, path, [&] {
            const QByteArray bytes = readFile(path);
            bool warned = false;
            QImage expected = libjpegEighth(bytes, &warned);
            if (warned)
                expected = QImage();
            EXPECT_EQ(JpegReducedDecoder::decode(path, QSize(1, 1)), expected);
            JpegEighthDecoder decoder;
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
            if (!decoder.open(data, std::size_t(bytes.size())) || decoder.size().width() > 4096 ||
                decoder.size().height() > 4096)
                return;
            QImage own(decoder.size(), QImage::Format_RGB32);
            if (decoder.decode(own.bits(), own.bytesPerLine(), [] { return false; })) {
                EXPECT_EQ(own, expected);
            }
        });
    }
}

// JPEGs reduced to 1/4 for a viewer go through the program's own decoder, split over
// threads: a damaged copy gives libjpeg's own picture (when libjpeg reads it without a
// warning) or none, never other pixels, whether split or not.
TEST(PictureFuzz, DamagedJpegsAtAQuarterGiveLibjpegsPictureOrNone)
{
    JpegLayout plain;
    JpegLayout restarting;
    restarting.restartInterval = 4;
    JpegLayout full;
    full.lumaH = 1;
    full.lumaV = 1;
    full.quality = 97;
    full.optimized = true;
    const QImage picture = patternPicture(197, 133);
    const struct {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"quarter-420.jpg", libjpegBytes(picture, plain)},
        {"quarter-420-restarts.jpg", libjpegBytes(picture, restarting)},
        {"quarter-444-optimized.jpg", libjpegBytes(picture, full)},
    };
    QTemporaryDir dir;
    for (const auto& seed : seeds) {
        const QString path = dir.filePath(QString::fromLatin1(seed.name));
        fuzzFile(seed.name, seed.bytes, path, [&] {
            const QByteArray bytes = readFile(path);
            bool warned = false;
            QImage expected = libjpegReduced(bytes, 2, &warned);
            if (warned)
                expected = QImage();
            JpegQuarterDecoder decoder;
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
            if (!decoder.open(data, std::size_t(bytes.size())) || decoder.size().width() > 1024 ||
                decoder.size().height() > 1024)
                return;
            for (const int spans : {1, 5}) {
                QImage own(decoder.size(), QImage::Format_RGB32);
                if (decoder.decode(own.bits(), own.bytesPerLine(), spans, SpreadWork{spreadOnThreads})) {
                    EXPECT_EQ(own, expected);
                }
            }
            if (decoder.storedSize() == picture.size()) {
                EXPECT_EQ(JpegReducedDecoder::decode(path, QSize(50, 34), SpreadWork{spreadOnThreads}), expected);
            }
        });
    }
}
