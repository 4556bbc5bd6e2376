#include "platform/export/PictureExporter.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/StoredPixels.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageResources.h"
#include "tests/support/TempHome.h"

#include <QCryptographicHash>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

namespace kelvara::test {

// A JPEG, TIFF or Photoshop file written of a JPEG with an editor's Photoshop resources
// carries every one of them byte for byte and in order, with the IPTC it is written with and
// a digest true of it; the other formats carry none.
TEST(ImageResources, TravelWithEveryFileThatCanHoldThem)
{
    TempHome home;
    const QImage picture = gradientPicture(40, 24);
    const QString source = home.file(QStringLiteral("edited.jpg"));
    ASSERT_TRUE(write(source, jpegWithImageResources(picture)));
    const QList<QByteArray> expected = resourcesBesideIptc(editorsImageResources());
    ASSERT_EQ(expected.size(), 4);
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.type);
        const QString written = home.file(QStringLiteral("copy-%1").arg(int(row.format)));
        PictureExporter exporter;
        exporter.OpenExporter(row.format);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(written);
        exporter.setExifEnabled(true);
        exporter.setTags(iptcCaption("caption the copy is written with"), {});
        exporter.setSegmentsFrom(source);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        const bool holds = row.format == ExportFormat::Jpeg || row.format == ExportFormat::Tiff
            || row.format == ExportFormat::Photoshop;
        if (!holds) {
            EXPECT_FALSE(contents(written).contains("Path 1"));
            continue;
        }
        const QByteArray block = imageResourcesIn(written);
        QList<QByteArray> carried = resourcesBesideIptc(block);
        // A Photoshop file states its resolution in a resource of its own, the picture's.
        if (row.format == ExportFormat::Photoshop)
            carried.removeIf([](const QByteArray& resource) { return resource.mid(4, 2) == "\x03\xed"; });
        if (row.format == ExportFormat::Photoshop)
            EXPECT_EQ(carried, expected.mid(0, 3) + expected.mid(4));
        else
            EXPECT_EQ(carried, expected);
        const QByteArray iptc = resourceData(block, PictureHeaders::kIptcResource);
        EXPECT_TRUE(iptc.contains("caption the copy is written with"));
        EXPECT_FALSE(block.contains(kFileCaption));
        EXPECT_EQ(resourceData(block, PictureHeaders::kIptcDigestResource),
                  QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
        if (row.format == ExportFormat::Jpeg)
            EXPECT_LE(largestChannelDifference(readWithQt(written), picture.convertToFormat(QImage::Format_RGB32)), 8);
    }
}

// A block with a resource that cannot be read (its size runs past the block, an unknown
// signature behind good ones) cannot be carried whole: every copy asks about it, as about
// damaged segments. Padding behind the last resource is no damage.
TEST(ImageResources, ADamagedBlockIsLostByEveryCopy)
{
    TempHome home;
    const QImage picture = gradientPicture(16, 16);
    const QByteArray url = imageResource(0x040b, {}, "http://example.com/licence");
    QByteArray pastTheEnd = imageResource(0x040a, {}, QByteArray(1, '\x01'));
    pastTheEnd[pastTheEnd.size() - 5] = '\x7f'; // its size's second byte: 8 MB more than there is
    const struct {
        const char* name;
        QByteArray resources;
        bool whole;
    } rows[] = {
        {"whole", url, true},
        {"padded", url + QByteArray(4, '\0'), true},
        {"a size past the end", url + pastTheEnd, false},
        {"an unknown signature behind a good one", url + QByteArray("XXXX\x04\x0b\0\0\0\0\0\x02" "ab", 14), false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = home.file(QStringLiteral("block%1.jpg").arg(++n));
        ASSERT_TRUE(write(path, jpegWithSegments(picture, photoshopSegments(row.resources))));
        const StoredPixels stored = storedPixelsOf(path);
        EXPECT_EQ(stored.uncarriedSegments, !row.whole);
        EXPECT_TRUE(stored.imageResources);
        EXPECT_EQ(lostBy(ExportFormat::Jpeg, stored, true).uncarriedSegments, !row.whole);
    }
}

// Only a JPEG, TIFF or Photoshop file holds them, and only of a picture on the source's grid.
TEST(ImageResources, LostByEveryOtherFormatAndByAnotherGrid)
{
    StoredPixels held;
    held.imageResources = true;
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.type);
        const bool holds = row.format == ExportFormat::Jpeg || row.format == ExportFormat::Tiff
            || row.format == ExportFormat::Photoshop;
        EXPECT_EQ(lostBy(row.format, held).imageResources, !holds);
        EXPECT_EQ(lostBy(row.format, held, true).imageResources, !holds);
        EXPECT_TRUE(lostBy(row.format, held, false).imageResources);
        EXPECT_FALSE(lostBy(row.format, StoredPixels(), false).imageResources);
    }
}

// A JPEG whose only resolution is its ResolutionInfo resource reads, and is written, at it;
// EXIF's resolution still comes first.
TEST(ImageResources, TheirResolutionIsThePicturesWhereNothingElseStatesOne)
{
    TempHome home;
    const QString alone = home.file(QStringLiteral("alone.jpg"));
    const QString withExif = home.file(QStringLiteral("exif.jpg"));
    ASSERT_TRUE(write(alone, jpegWithImageResources(gradientPicture(16, 8))));
    ASSERT_TRUE(write(withExif, jpegWithImageResources(gradientPicture(16, 8), makeExifBlock())));
    PictureImporter importer(alone);
    ASSERT_TRUE(importer.imageDescription());
    EXPECT_EQ(importer.imageDescription()->horizontalResolution, 200);
    EXPECT_EQ(importer.imageDescription()->verticalResolution, 200);
    const QImage opened = importer.makePicture();
    const QString written = home.file(QStringLiteral("written.jpg"));
    PictureExporter exporter;
    exporter.OpenExporter(ExportFormat::Jpeg);
    exporter.setInputPicture(opened);
    exporter.setOutputFile(written);
    ASSERT_TRUE(exporter.Export());
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(PictureHeaders::jpegResolution(file), QPointF(200, 200));
    PictureImporter exif(withExif);
    ASSERT_TRUE(exif.imageDescription());
    EXPECT_NE(exif.imageDescription()->horizontalResolution, 200);
}

namespace {

// A copy written as the program writes one of a source it opened: with the tags the metadata
// library read of it, and its own resources where the picture lies on its grid.
QString copyOf(const TempHome& home, const QString& source, ExportFormat format, const QString& name)
{
    const QString written = home.file(name);
    const MetadataReader::Result read = MetadataReader::read(source);
    PictureExporter exporter;
    exporter.OpenExporter(format);
    exporter.setInputPicture(gradientPicture(40, 24));
    exporter.setOutputFile(written);
    exporter.setExifEnabled(true);
    exporter.setTags(read.iptcBlock, read.xmpPacket);
    exporter.setSegmentsFrom(source);
    EXPECT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
    return written;
}

} // namespace

// IPTC behind a resource the metadata library cannot walk past is read by nobody but the
// block: a JPEG, TIFF or Photoshop copy of the pixels as stored carries the source's IPTC
// resource and its digest as they were; every other copy is asked about. Where the library
// does walk past (some signatures, some names, by its version), the IPTC is the copy's to
// write, as any read IPTC: either way a copy of the pixels as stored keeps the caption.
TEST(ImageResources, IptcTheLibraryCannotFindStaysTheSources)
{
    TempHome home;
    const struct {
        const char* name;
        QByteArray block;
    } rows[] = {
        {"behind a MeSa resource", resourcesHidingIptc("MeSa")},
        {"behind a PHUT resource", resourcesHidingIptc("PHUT")},
        {"behind an AgHg resource", resourcesHidingIptc("AgHg")},
        {"behind a DCSR resource", resourcesHidingIptc("DCSR")},
        {"behind a resource of a long name", resourcesHidingIptc("8BIM", QByteArray(255, 'n'))},
        {"behind a resource of an odd long name", resourcesHidingIptc("8BIM", QByteArray(121, 'n'))},
    };
    int n = 0;
    int unread = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = home.file(QStringLiteral("hidden%1.jpg").arg(++n));
        ASSERT_TRUE(write(source, jpegWithSegments(gradientPicture(40, 24), photoshopSegments(row.block))));
        const bool read = MetadataReader::read(source).iptcBlock.contains(kHiddenCaption);
        unread += read ? 0 : 1;
        EXPECT_EQ(PictureHeaders::holdsUnreadIptc(row.block), !read);
        const StoredPixels stored = storedPixelsOf(source);
        EXPECT_EQ(stored.unreadIptc, !read);
        EXPECT_FALSE(stored.uncarriedSegments);
        for (const ExportFormatRow& format : exportFormatRows()) {
            const bool holds = format.format == ExportFormat::Jpeg || format.format == ExportFormat::Tiff
                || format.format == ExportFormat::Photoshop;
            EXPECT_EQ(lostBy(format.format, stored, true).unreadIptc, !read && !holds) << format.type;
            EXPECT_EQ(lostBy(format.format, stored, false).unreadIptc, !read) << format.type;
        }
        for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Tiff, ExportFormat::Photoshop}) {
            const QString written =
                copyOf(home, source, format, QStringLiteral("copy%1-%2").arg(n).arg(int(format)));
            const QByteArray block = imageResourcesIn(written);
            if (!read)
                EXPECT_TRUE(block.contains(hiddenIptcResources())) << int(format);
            EXPECT_TRUE(resourceData(block, PictureHeaders::kIptcResource).contains(kHiddenCaption)) << int(format);
            EXPECT_TRUE(block.contains(resourcesBesideIptc(row.block).first())) << int(format);
        }
    }
    // This library stops at a MeSa resource at least.
    EXPECT_GE(unread, 1);
}

// A TIFF's Photoshop tag and a Photoshop file's own resources are read, carried and asked
// about as a JPEG's are: a TIFF, JPEG or Photoshop copy of the pixels as stored keeps each
// resource byte for byte, the colour profile among them going in the file's own place.
TEST(ImageResources, ATiffsAndAPhotoshopFilesOwnTravelAsAJpegsDo)
{
    TempHome home;
    const QString jpeg = home.file(QStringLiteral("edited.jpg"));
    ASSERT_TRUE(write(jpeg, jpegWithImageResources(gradientPicture(40, 24))));
    const QList<QByteArray> expected = resourcesBesideIptc(editorsImageResources());
    for (const ExportFormat sourceFormat : {ExportFormat::Tiff, ExportFormat::Photoshop}) {
        SCOPED_TRACE(int(sourceFormat));
        const QString source = copyOf(home, jpeg, sourceFormat,
                                      sourceFormat == ExportFormat::Tiff ? QStringLiteral("editors.tif")
                                                                         : QStringLiteral("editors.psd"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(PictureHeaders::imageResourcesOf(file), imageResourcesIn(source));
        const StoredPixels stored = storedPixelsOf(source);
        EXPECT_TRUE(stored.imageResources);
        EXPECT_TRUE(lostBy(ExportFormat::Png, stored, true).imageResources);
        EXPECT_FALSE(lostBy(ExportFormat::Tiff, stored, true).imageResources);
        EXPECT_TRUE(onStoredGrid(source, QSize(40, 24)));
        for (const ExportFormat format : {ExportFormat::Tiff, ExportFormat::Jpeg, ExportFormat::Photoshop}) {
            const QString written =
                copyOf(home, source, format, QStringLiteral("again-%1-%2.x").arg(int(sourceFormat)).arg(int(format)));
            QList<QByteArray> carried = resourcesBesideIptc(imageResourcesIn(written));
            QList<QByteArray> wanted = expected;
            const auto ownKind = [](const QByteArray& resource) {
                // A Photoshop file's resolution and the profile it was given are its own.
                return resource.mid(4, 2) == "\x03\xed" || resource.mid(4, 2) == "\x04\x0f";
            };
            carried.removeIf(ownKind);
            wanted.removeIf(ownKind);
            EXPECT_EQ(carried, wanted) << int(format);
            EXPECT_TRUE(resourceData(imageResourcesIn(written), PictureHeaders::kIptcResource).contains(kFileCaption));
        }
    }
}

// A Photoshop file keeps EXIF in a resource of its own. A copy given a new resolution (Image
// Size) states it there as in its ResolutionInfo, read back by the metadata library; what else
// that EXIF holds stays (its thumbnail's own resolution among it).
TEST(ImageResources, ACopyGivenANewResolutionStatesItInTheirExifToo)
{
    TempHome home;
    const QByteArray exif = makeExifBlock(1);
    const QByteArray resources = imageResource(0x040a, {}, QByteArray(1, '\x01')) + imageResource(0x0422, {}, exif)
        + imageResource(0x03ed, {}, QByteArray("\x00\x48\x00\x00\x00\x01\x00\x01\x00\x48\x00\x00\x00\x01\x00\x01", 16));
    const QString jpeg = home.file(QStringLiteral("exif-resource.jpg"));
    ASSERT_TRUE(write(jpeg, jpegWithSegments(gradientPicture(40, 24), photoshopSegments(resources))));
    const QString psd = copyOf(home, jpeg, ExportFormat::Photoshop, QStringLiteral("exif-resource.psd"));
    ASSERT_EQ(resourceData(imageResourcesIn(psd), 0x0422), exif) << "the Photoshop file carries the EXIF resource";
    const auto exifIn = [](const QByteArray& tiff) {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), tiff.size());
        return data;
    };
    const auto rational = [](const Exiv2::ExifData& data, const char* key) {
        const auto found = data.findKey(Exiv2::ExifKey(key));
        return found == data.end() ? -1.0 : double(found->toFloat());
    };
    for (const ExportFormat format : {ExportFormat::Photoshop, ExportFormat::Tiff, ExportFormat::Jpeg}) {
        SCOPED_TRACE(int(format));
        const QString written = home.file(QStringLiteral("resized-%1").arg(int(format)));
        PictureExporter exporter;
        exporter.OpenExporter(format);
        exporter.setInputPicture(gradientPicture(40, 24));
        exporter.setOutputFile(written);
        exporter.setSegmentsFrom(psd);
        exporter.SetResolution(300, 300);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        const QByteArray carried = resourceData(imageResourcesIn(written), 0x0422);
        ASSERT_EQ(carried.size(), exif.size());
        const Exiv2::ExifData read = exifIn(carried);
        EXPECT_EQ(rational(read, "Exif.Image.XResolution"), 300);
        EXPECT_EQ(rational(read, "Exif.Image.YResolution"), 300);
        EXPECT_EQ(rational(read, "Exif.Thumbnail.XResolution"), 72);
        const auto make = read.findKey(Exiv2::ExifKey("Exif.Image.Make"));
        ASSERT_NE(make, read.end());
        EXPECT_EQ(make->toString(), "Kelvara Test");
    }
}

// A block whose stated place or size lies past the file, or past the bound, is none: nothing
// is read beyond the file and nothing huge is taken.
TEST(ImageResources, ADamagedPlaceOrSizeGivesNone)
{
    ExportOptions options;
    options.imageResources = editorsImageResources();
    const QByteArray tiff = encodePicture(ExportFormat::Tiff, gradientPicture(16, 8), options);
    const QByteArray psd = encodePicture(ExportFormat::Photoshop, gradientPicture(16, 8), options);
    ASSERT_TRUE(tiff.startsWith("II*") || tiff.startsWith("MM"));
    ASSERT_TRUE(psd.startsWith("8BPS"));
    const bool little = tiff.startsWith("II");
    const auto u16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(tiff.constData() + at) : qFromBigEndian<quint16>(tiff.constData() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(tiff.constData() + at) : qFromBigEndian<quint32>(tiff.constData() + at);
    };
    qsizetype entry = -1;
    for (int i = 0; i < u16(u32(4)); ++i) {
        if (u16(u32(4) + 2 + 12 * i) == 34377)
            entry = u32(4) + 2 + 12 * i;
    }
    ASSERT_GT(entry, 0);
    const auto withNumber = [&](QByteArray bytes, qsizetype at, quint32 value, bool littleEndian) {
        if (littleEndian)
            qToLittleEndian(value, bytes.data() + at);
        else
            qToBigEndian(value, bytes.data() + at);
        return bytes;
    };
    const qsizetype resourcesAt = 30 + qFromBigEndian<quint32>(psd.constData() + 26);
    const QByteArray jpeg = jpegWithSegments(gradientPicture(16, 8), {});
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scan, 0);
    QByteArray longScanHeader = jpeg;
    longScanHeader[scan + 2] = '\xff';
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"a TIFF tag's size past the file", withNumber(tiff, entry + 4, quint32(tiff.size()), little)},
        {"a TIFF tag's size past the bound", withNumber(tiff, entry + 4, 0xffffffffu, little)},
        {"a TIFF tag's place past the file", withNumber(tiff, entry + 8, 0x7fff0000u, little)},
        {"a TIFF directory past the file", withNumber(tiff, 4, 0x7fff0000u, little)},
        {"a Photoshop file's colour data past the file", withNumber(psd, 26, 0x7fff0000u, false)},
        {"a Photoshop file's resources past the file", withNumber(psd, resourcesAt, quint32(psd.size()), false)},
        {"a Photoshop file's resources past the bound", withNumber(psd, resourcesAt, 0xffffffffu, false)},
        {"a JPEG's scan header past the file", longScanHeader + jpegTrailer()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray bytes = row.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_TRUE(PictureHeaders::imageResourcesOf(buffer).isEmpty());
        EXPECT_EQ(PictureHeaders::jpegTrailer(buffer, true).size, 0);
    }
}

} // namespace kelvara::test
