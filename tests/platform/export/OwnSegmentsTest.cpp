#include "platform/export/JpegWriter.h"
#include "platform/export/MetadataWriter.h"
#include "platform/export/PictureExporter.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/StoredPixels.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/OwnSegments.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

namespace kelvara::test {

namespace {

PictureHeaders::JpegSegments segmentsOf(QByteArray bytes, bool withBytes = true)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return PictureHeaders::jpegOwnSegments(buffer, withBytes);
}

// The offset of the first segment with `marker`; -1 when there is none before the scan.
qsizetype firstMarker(const QByteArray& jpeg, quint8 marker)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff;) {
        if (quint8(jpeg[at + 1]) == marker)
            return at;
        if (quint8(jpeg[at + 1]) == 0xda)
            return -1;
        at += 2 + ((quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]));
    }
    return -1;
}

PictureHeaders::JpegTrailer trailerOf(QByteArray bytes, bool withBytes = true)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return PictureHeaders::jpegTrailer(buffer, withBytes);
}

QByteArray progressiveJpeg(const QImage& picture)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    return writer.write(picture) ? jpeg : QByteArray();
}

// Segments the program's JPEG writer writes itself, as another program would have left them:
// XMP, then the others.
QByteArray writersXmp()
{
    return jpegSegment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41))
        + jpegSegment(0xe1, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) + QByteArray(40, '0'));
}

QByteArray writersOtherSegments()
{
    return jpegSegment(0xe2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(128, '\0'))
        + jpegSegment(0xe2, QByteArray("MPF\0MM\0*", 8) + QByteArray(8, '\0'))
        + jpegSegment(0xed, QByteArray("Photoshop 3.0\0008BIM", 18))
        + jpegSegment(0xee, QByteArray("Adobe\0\x64\0\0\0\0\x01", 12))
        + jpegSegment(0xe0, QByteArray("JFXX\0\x10", 6));
}

// A multi-picture index (APP2 "MPF", big-endian) of two pictures: the first of `firstSize`
// bytes, the second of `secondSize` starting `secondAt` bytes behind the index's header.
QByteArray multiPictureIndex(quint32 firstSize, quint32 secondSize, quint32 secondAt)
{
    const auto be16 = [](quint16 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xff); };
    const auto be32 = [&](quint32 v) { return be16(quint16(v >> 16)) + be16(quint16(v & 0xffff)); };
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, const QByteArray& value) {
        return be16(tag) + be16(type) + be32(count) + value;
    };
    // Header, the index directory (version, number, entries) and, behind it, the entries.
    const quint32 entriesAt = 8 + 2 + 3 * 12 + 4;
    const QByteArray index = QByteArray("MM\0*", 4) + be32(8) + be16(3)
        + entry(0xb000, 7, 4, QByteArray("0100")) + entry(0xb001, 4, 1, be32(2)) + entry(0xb002, 7, 32, be32(entriesAt))
        + be32(0) + be32(0x20030000) + be32(firstSize) + be32(0) + be32(0) + be32(0x00020002) + be32(secondSize)
        + be32(secondAt) + be32(0);
    return jpegSegment(0xe2, QByteArray("MPF\0", 4) + index);
}

// What a file's index says: the first picture's size, where the second starts (from the
// file's start), and its size.
struct IndexFacts {
    qint64 firstSize = -1;
    qint64 secondAt = -1;
    qint64 secondSize = -1;
};
IndexFacts indexFactsOf(const QByteArray& jpeg)
{
    const qsizetype segment = jpeg.indexOf(QByteArray("MPF\0", 4)) - 4;
    if (segment < 2 || jpeg.mid(segment, 2) != QByteArray("\xff\xe2", 2))
        return {};
    const qsizetype header = segment + 8;
    const auto be32 = [&](qsizetype at) { return qint64(qFromBigEndian<quint32>(jpeg.constData() + header + at)); };
    const qint64 entries = be32(8 + 2 + 2 * 12 + 8);
    return {be32(entries + 4), header + be32(entries + 16 + 8), be32(entries + 16 + 4)};
}

} // namespace

// Every APPn and comment segment but those the writer writes itself is found, whole and in
// the file's order, wherever before the scan it lies; a damaged or endless header gives none.
TEST(JpegOwnSegments, TakesEveryOtherSegmentInFileOrderAndNothingOfADamagedHeader)
{
    const QImage picture = gradientPicture(16, 8);
    const QByteArray camera = cameraSegments();
    const QByteArray plain = jpegWithSegments(picture, {});
    const QByteArray withCamera = jpegWithSegments(picture, camera, makeExifBlock());
    // The camera's segments between the writer's kinds, and one after the tables.
    const QByteArray flir = camera.left(camera.indexOf(QByteArray("\xff\xe6", 2)));
    const QByteArray rest = camera.mid(flir.size());
    QByteArray mixed = jpegWithSegments(picture, writersXmp() + flir + writersOtherSegments(), makeExifBlock());
    const qsizetype frame = firstMarker(mixed, 0xc0);
    ASSERT_GT(frame, 0);
    mixed.insert(frame, rest);
    const QByteArray stray = jpegWithSegments(picture, strayBytes() + camera, makeExifBlock());
    QByteArray cut = withCamera.left(withCamera.indexOf("GoPro") + 3);
    QByteArray endless = plain;
    for (int i = 0; i < 1001; ++i)
        endless.insert(2, jpegSegment(0xfe, "x"));
    // Past the bound in all: none are carried rather than a part.
    const QByteArray big = jpegSegment(0xe1, QByteArray("FLIR\0", 5) + QByteArray(65000, 'm'));
    const qsizetype overBound = PictureHeaders::kJpegOwnSegmentsBound / big.size() + 1;
    const QByteArray huge = jpegWithSegments(picture, big.repeated(overBound));
    const struct {
        const char* name;
        QByteArray file;
        int count;
        QByteArray bytes;
        bool fits;
    } rows[] = {
        {"plain", plain, 0, {}, true},
        {"camera", withCamera, 6, camera, true},
        {"among the writer's own and after the tables", mixed, 6, camera, true},
        {"behind stray bytes after the EXIF segment", stray, 6, camera, true},
        {"cut inside a segment", cut, 2, {}, false},
        {"more segments than any camera writes", endless, 1000, {}, false},
        {"more bytes than the bound", huge, int(overBound), {}, false},
        {"no JPEG", QByteArray("\x89PNG\r\n\x1a\n", 8) + camera, 0, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PictureHeaders::JpegSegments found = segmentsOf(row.file);
        EXPECT_EQ(found.count, row.count);
        EXPECT_EQ(found.fits, row.fits);
        EXPECT_TRUE(found.bytes == row.bytes) << found.bytes.size() << " bytes against " << row.bytes.size();
        // Asked only whether there are any, the first is enough.
        EXPECT_EQ(segmentsOf(row.file, false).count > 0, row.count > 0);
    }
}

// libjpeg reads on past stray bytes before a marker (right after the start, after the EXIF
// segment): the header's facts are read past them as well, and Exiv2 still finds the EXIF.
TEST(JpegOwnSegments, HeaderFactsAreReadPastStrayBytesAsLibjpegReadsThem)
{
    TempHome home;
    QImage picture = gradientPicture(32, 16);
    picture.setDotsPerMeterX(qRound(300 / 0.0254));
    picture.setDotsPerMeterY(qRound(300 / 0.0254));
    const QByteArray clean = jpegWithSegments(picture, cameraSegments(), makeExifBlock(1));
    QByteArray stray = jpegWithSegments(picture, strayBytes() + cameraSegments(), makeExifBlock(1));
    stray.insert(2, strayBytes());
    const QString path = home.file(QStringLiteral("stray.jpg"));
    ASSERT_TRUE(write(path, stray));
    ASSERT_EQ(QImageReader(path).read().size(), picture.size());

    QBuffer file(&stray);
    file.open(QIODevice::ReadOnly);
    QByteArray cleanBytes = clean;
    QBuffer cleanFile(&cleanBytes);
    cleanFile.open(QIODevice::ReadOnly);
    EXPECT_EQ(PictureHeaders::jpegResolution(file), QPointF(300, 300));
    const auto quality = PictureHeaders::jpegQuality(file);
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality, PictureHeaders::jpegQuality(cleanFile));
    EXPECT_EQ(PictureHeaders::jpegComponents(file), 3);
    const auto chroma = PictureHeaders::jpegChromaSampling(file);
    ASSERT_TRUE(chroma);
    EXPECT_EQ(chroma, PictureHeaders::jpegChromaSampling(cleanFile));
    const auto exif = exifFactsOf(path);
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->make, QStringLiteral("Kelvara Test"));
}

// A JPEG written with a source's own segments carries them byte for byte and in order, after
// the segments the writer writes itself and before the tables; readers still read it.
TEST(JpegOwnSegments, AJpegCarriesThemAfterItsOwnSegments)
{
    TempHome home;
    const QImage picture = gradientPicture(40, 24);
    const QString source = home.file(QStringLiteral("thermal.jpg"));
    ASSERT_TRUE(write(source, jpegWithSegments(picture, cameraSegments())));
    for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff}) {
        const QString written = home.file(QStringLiteral("copy-%1").arg(int(format)));
        PictureExporter exporter;
        exporter.OpenExporter(format);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(written);
        exporter.setColorSyncProfileData(makeIccProfile(true));
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(makeExifBlock());
        exporter.setSegmentsFrom(source);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        const QByteArray bytes = contents(written);
        if (format != ExportFormat::Jpeg) {
            EXPECT_TRUE(holdsNoneOf(bytes));
            continue;
        }
        const qsizetype at = bytes.indexOf(cameraSegments());
        ASSERT_GT(at, 0);
        EXPECT_EQ(at + cameraSegments().size(), firstMarker(bytes, 0xdb));
        EXPECT_LT(firstMarker(bytes, 0xe2), at); // the profile the writer wrote comes first
        EXPECT_EQ(bytes.count(QByteArray("FLIR\0", 5)), 2);
        EXPECT_TRUE(segmentsOf(bytes).bytes == cameraSegments());
        EXPECT_EQ(exifFactsOf(written)->make, QStringLiteral("Kelvara Test"));
        EXPECT_EQ(iccProfileInFile(written), makeIccProfile(true));
        EXPECT_LE(largestChannelDifference(QImageReader(written).read().convertToFormat(QImage::Format_RGB32),
                                           picture.convertToFormat(QImage::Format_RGB32)),
                  8);
    }
    // Without a source, or from a file that holds none, none are written.
    PictureExporter exporter;
    exporter.OpenExporter(ExportFormat::Jpeg);
    exporter.setInputPicture(picture);
    exporter.setOutputFile(home.file(QStringLiteral("plain.jpg")));
    ASSERT_TRUE(exporter.Export());
    EXPECT_TRUE(holdsNoneOf(contents(home.file(QStringLiteral("plain.jpg")))));
}

// Only a JPEG holds a JPEG's own segments, and only of a picture on the source's pixel grid.
TEST(JpegOwnSegments, LostByEveryOtherFormatAndByAnotherGrid)
{
    StoredPixels held;
    held.ownSegments = true;
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.type);
        const bool jpeg = row.format == ExportFormat::Jpeg;
        EXPECT_EQ(lostBy(row.format, held).ownSegments, !jpeg);
        EXPECT_EQ(lostBy(row.format, held, true).ownSegments, !jpeg);
        EXPECT_TRUE(lostBy(row.format, held, false).ownSegments);
        EXPECT_FALSE(lostBy(row.format, StoredPixels(), false).ownSegments);
    }
}

// What lies behind a JPEG's end is found past its scans, whatever their coded data holds
// (stuffed bytes, fill bytes, the tables between progressive scans), and only that; padding is
// none, and a trailer past the bound is not read.
TEST(JpegTrailer, IsWhatLiesBehindThePicturesEnd)
{
    const QImage picture = gradientPicture(64, 48);
    const QByteArray baseline = jpegWithSegments(picture, cameraSegments());
    const QByteArray progressive = progressiveJpeg(picture);
    ASSERT_FALSE(progressive.isEmpty());
    ASSERT_GT(progressive.count(QByteArray("\xff\xda", 2)), 1);
    const QByteArray record("CATALOGUE\0rotation=90", 22);
    const QByteArray big = jpegTrailer() + QByteArray(PictureHeaders::kJpegTrailerBound, 'r');
    const struct {
        const char* name;
        QByteArray file;
        QByteArray trailer;
        bool fits;
        bool pictures;
    } rows[] = {
        {"a record and a second picture", baseline + jpegTrailer(), jpegTrailer(), true, true},
        {"behind progressive scans", progressive + jpegTrailer(), jpegTrailer(), true, true},
        {"a record alone", baseline + record, record, true, false},
        {"padding alone", baseline + QByteArray(300, '\0') + QByteArray(4, '\xff'), {}, true, false},
        {"nothing", baseline, {}, true, false},
        {"a file cut before its end", baseline.left(baseline.size() - 40), {}, true, false},
        {"past the bound", baseline + big, {}, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PictureHeaders::JpegTrailer found = trailerOf(row.file);
        EXPECT_TRUE(found.bytes == row.trailer);
        EXPECT_EQ(found.size, row.fits ? row.trailer.size() : big.size());
        EXPECT_EQ(found.fits, row.fits);
        EXPECT_EQ(found.pictures, row.pictures);
        const PictureHeaders::JpegTrailer asked = trailerOf(row.file, false);
        EXPECT_TRUE(asked.bytes.isEmpty());
        EXPECT_EQ(asked.size, found.size);
        EXPECT_EQ(asked.pictures, found.pictures);
    }
}

// A JPEG of the pixels as stored ends with the source's trailer byte for byte, behind its own
// end; every other copy (another format, another grid) loses it and its pictures, and one past
// the bound is lost by every copy.
TEST(JpegTrailer, TravelsByteForByteWithAJpegOfThePixelsAsStored)
{
    TempHome home;
    const QImage picture = gradientPicture(40, 24);
    const QString source = home.file(QStringLiteral("stereo.jpg"));
    ASSERT_TRUE(write(source, jpegWithSegments(picture, cameraSegments()) + jpegTrailer()));
    const StoredPixels stored = storedPixelsOf(source);
    EXPECT_TRUE(stored.trailer);
    EXPECT_TRUE(stored.furtherPictures);
    EXPECT_FALSE(stored.uncarriedTrailer);
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.type);
        const bool jpeg = row.format == ExportFormat::Jpeg;
        EXPECT_EQ(lostBy(row.format, stored, true).trailer, !jpeg);
        EXPECT_EQ(lostBy(row.format, stored, true).furtherPictures, !jpeg);
        EXPECT_TRUE(lostBy(row.format, stored, false).trailer);
        EXPECT_TRUE(lostBy(row.format, stored, false).furtherPictures);
        StoredPixels pastTheBound;
        pastTheBound.uncarriedTrailer = pastTheBound.furtherPictures = true;
        EXPECT_TRUE(lostBy(row.format, pastTheBound, true).uncarriedTrailer);
        EXPECT_TRUE(lostBy(row.format, pastTheBound, true).furtherPictures);
    }
    for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff}) {
        const QString written = home.file(QStringLiteral("copy-%1").arg(int(format)));
        PictureExporter exporter;
        exporter.OpenExporter(format);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(written);
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(makeExifBlock());
        exporter.setSegmentsFrom(source);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        const QByteArray bytes = contents(written);
        if (format != ExportFormat::Jpeg) {
            EXPECT_FALSE(bytes.contains("CATALOGUE"));
            continue;
        }
        ASSERT_TRUE(bytes.endsWith(jpegTrailer()));
        const QByteArray own = bytes.left(bytes.size() - jpegTrailer().size());
        EXPECT_TRUE(own.endsWith(QByteArray("\xff\xd9", 2)));
        EXPECT_TRUE(trailerOf(bytes).bytes == jpegTrailer());
        EXPECT_TRUE(segmentsOf(bytes).bytes == cameraSegments());
        EXPECT_LE(largestChannelDifference(QImageReader(written).read().convertToFormat(QImage::Format_RGB32),
                                           picture.convertToFormat(QImage::Format_RGB32)),
                  8);
    }
}

} // namespace kelvara::test

namespace kelvara::test {

// A camera's multi-picture index goes with the pictures it lists: a JPEG of the pixels as
// stored carries it with the trailer, its first picture's size and the further picture's start
// made true of the copy (whose own segments differ in size from the source's). An index that
// places a picture past the trailer carried (a file changed between the reads) is left out.
TEST(JpegTrailer, AMultiPictureIndexTravelsWithThePicturesItListsTrueOfTheCopy)
{
    TempHome home;
    const QImage picture = gradientPicture(40, 24);
    const QByteArray trailer = jpegTrailer();
    const qint64 secondInTrailer = trailer.indexOf(QByteArray("\xff\xd8\xff", 3));
    ASSERT_GT(secondInTrailer, 0);
    const quint32 secondSize = quint32(trailer.size() - secondInTrailer);
    const struct Row {
        const char* what;
        quint32 statedSize;
        bool indexCarried;
    } rows[] = {
        {"the index as the camera wrote it", secondSize, true},
        {"an index whose second picture runs past the trailer", secondSize + 64, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString named = row.indexCarried ? QStringLiteral("carried") : QStringLiteral("left-out");
        // Laid out once to learn where the index and the first picture's end fall, then for real.
        const QByteArray draft = jpegWithSegments(picture, multiPictureIndex(0, 0, 0) + cameraSegments());
        const qint64 header = firstMarker(draft, 0xe2) + 8;
        const QByteArray source = jpegWithSegments(
            picture,
            multiPictureIndex(quint32(draft.size()), row.statedSize, quint32(draft.size() + secondInTrailer - header))
                + cameraSegments());
        ASSERT_EQ(source.size(), draft.size());
        const IndexFacts before = indexFactsOf(source + trailer);
        ASSERT_EQ(before.secondAt, source.size() + secondInTrailer);
        const QString path = home.file(named + QStringLiteral("-two-views.jpg"));
        ASSERT_TRUE(write(path, source + trailer));

        const QString written = home.file(named + QStringLiteral("-copy.jpg"));
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Jpeg);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(written);
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(makeExifBlock());
        exporter.setSegmentsFrom(path);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        const QByteArray bytes = contents(written);
        ASSERT_TRUE(bytes.endsWith(trailer));
        const qint64 firstEnd = bytes.size() - trailer.size();
        EXPECT_TRUE(segmentsOf(bytes).bytes == cameraSegments());
        if (!row.indexCarried) {
            EXPECT_FALSE(bytes.left(firstEnd).contains(QByteArray("MPF\0", 4)));
            continue;
        }
        ASSERT_NE(firstEnd, source.size()) << "the copy's own segments should move the pictures";
        const IndexFacts after = indexFactsOf(bytes);
        EXPECT_EQ(after.firstSize, firstEnd);
        EXPECT_EQ(after.secondAt, firstEnd + secondInTrailer);
        EXPECT_EQ(after.secondSize, secondSize);
        EXPECT_EQ(bytes.mid(after.secondAt, 3), QByteArray("\xff\xd8\xff", 3));
    }
}

} // namespace kelvara::test

namespace kelvara::test {

// A file's head edited alone and put back in place gives byte for byte the file the same edit
// of the whole gives: whatever the edit does to the leading segments (adds, grows, shrinks,
// states the whole file's size), the scans and the trailer follow it unchanged.
TEST(JpegHead, EditedAloneAndPutBackIsTheWholeFileEdited)
{
    const QImage picture = gradientPicture(96, 64);
    const QByteArray trailer = jpegTrailer();
    const qint64 secondInTrailer = trailer.indexOf(QByteArray("\xff\xd8\xff", 3));
    // The index as a source stated it: the second picture 1000 bytes behind its header.
    const QByteArray index = multiPictureIndex(900, quint32(trailer.size() - secondInTrailer), 1000);
    MetadataWriter::Carried carried;
    carried.exif = makeExifBlock();
    carried.iccProfile = makeIccProfile(true);
    carried.xmp = QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    using Edit = std::function<QByteArray(const QByteArray& jpeg, qint64 beyond)>;
    const struct Row {
        const char* what;
        Edit edit;
        QByteArray trailer;
    } rows[] = {
        {"nothing changed", [](const QByteArray& jpeg, qint64) { return jpeg; }, {}},
        {"a camera's own segments added",
         [](const QByteArray& jpeg, qint64) { return JpegWriter::withSegments(jpeg, cameraSegments()); }, trailer},
        {"the JFIF header taken out",
         [](const QByteArray& jpeg, qint64) { return jpeg.left(2) + jpeg.mid(4 + 16); }, {}},
        {"metadata, profile and XMP written by the metadata library",
         [&](const QByteArray& jpeg, qint64) {
             return MetadataWriter::insert(ExportFormat::Jpeg, jpeg, carried, QSize(96, 64), 300, 300)
                 .value_or(QByteArray());
         },
         {}},
        {"a multi-picture index made true of the whole file",
         [&](const QByteArray& jpeg, qint64 beyond) {
             return JpegWriter::withMultiPictureIndex(jpeg, index, 1000 - secondInTrailer, trailer.size(), beyond);
         },
         trailer},
    };
    const QByteArray encoded = JpegWriter::encode(picture, 90);
    ASSERT_EQ(quint8(encoded[3]), 0xe0);
    const auto head = JpegWriter::headOf(encoded);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->bytes.size() + head->beyond, encoded.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray whole = row.edit(encoded, 0) + row.trailer;
        ASSERT_GT(whole.size(), row.trailer.size());
        QByteArray spliced = encoded;
        ASSERT_TRUE(JpegWriter::putHead(spliced, *head, row.edit(head->bytes, head->beyond), row.trailer));
        EXPECT_TRUE(spliced == whole);
    }
    // The multi-picture row states the copy's own first picture and where its second lies.
    QByteArray indexed = encoded;
    ASSERT_TRUE(JpegWriter::putHead(
        indexed, *head,
        JpegWriter::withMultiPictureIndex(head->bytes, index, 1000 - secondInTrailer, trailer.size(), head->beyond),
        trailer));
    const IndexFacts facts = indexFactsOf(indexed);
    EXPECT_EQ(facts.firstSize, indexed.size() - trailer.size());
    EXPECT_EQ(indexed.mid(facts.secondAt, 3), QByteArray("\xff\xd8\xff", 3));
}

// A head that is no longer the one taken (its scan's header changed) is not put in, and a file
// whose segments do not lead to a scan has no head.
TEST(JpegHead, NoneOfAFileItCannotFollowAndNoneAcceptedThatChangedTheScan)
{
    const QByteArray encoded = JpegWriter::encode(gradientPicture(32, 16), 90);
    const auto head = JpegWriter::headOf(encoded);
    ASSERT_TRUE(head);
    QByteArray otherScan = head->bytes;
    otherScan[otherScan.size() - 3] = char(otherScan[otherScan.size() - 3] ^ 0x11);
    QByteArray file = encoded;
    EXPECT_FALSE(JpegWriter::putHead(file, *head, otherScan, {}));
    EXPECT_FALSE(JpegWriter::putHead(file, *head, head->bytes.chopped(2), {}));
    EXPECT_TRUE(file == encoded);

    const qsizetype scan = encoded.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scan, 0);
    const struct Row {
        const char* what;
        QByteArray bytes;
    } rows[] = {
        {"no JPEG", QByteArray("GIF89a") + encoded.mid(2)},
        {"cut before its scan", encoded.left(scan - 7)},
        {"a segment's length past the end", encoded.left(scan + 1)},
        {"a stray byte between segments", encoded.left(20) + strayBytes() + encoded.mid(20)},
        {"its end before any scan", encoded.left(20) + QByteArray("\xff\xd9", 2) + encoded.mid(20)},
    };
    for (const Row& row : rows)
        EXPECT_FALSE(JpegWriter::headOf(row.bytes)) << row.what;
}

} // namespace kelvara::test
