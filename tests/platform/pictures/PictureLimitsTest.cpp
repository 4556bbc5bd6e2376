#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray be(quint32 value, int bytes)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out.right(bytes);
}

// A Photoshop header stating an 8-bit RGB picture of `size` with empty sections and raw data.
QByteArray psdHeader(QSize size)
{
    return QByteArray("8BPS") + be(1, 2) + QByteArray(6, '\0') + be(3, 2) + be(quint32(size.height()), 4)
        + be(quint32(size.width()), 4) + be(8, 2) + be(3, 2) + be(0, 4) + be(0, 4) + be(0, 4) + be(0, 2);
}

// An SGI header stating an 8-bit RGB picture of `size`, uncompressed.
QByteArray sgiHeader(QSize size)
{
    QByteArray header = be(474, 2) + QByteArray(1, '\0') + QByteArray(1, '\1') + be(3, 2)
        + be(quint32(size.width()), 2) + be(quint32(size.height()), 2) + be(3, 2) + be(0, 4) + be(255, 4);
    header.resize(512, '\0');
    return header;
}

// A real header, then nothing but a hole up to `fileSize`: reading the body would cost that
// much memory, reading the header costs none.
bool writeSparse(const QString& path, const QByteArray& header, qint64 fileSize)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() && file.resize(fileSize);
}

qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

// A file whose size or stated picture is past the program-wide limits is refused by its header
// alone: it is listed as a picture, but opening it reads no more than its head.
TEST(PictureLimits, HugeFilesAreRefusedBeforeTheirBodyIsRead)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray header;
        qint64 fileSize;
    };
    const Case cases[] = {
        {"3-gigabytes.psd", psdHeader(QSize(20000, 20000)), 3 * 1024 * kMiB},
        {"too-many-pixels.psd", psdHeader(QSize(60000, 60000)), 1536 * kMiB},
        {"too-wide.psd", psdHeader(QSize(70000, 10)), 2 * kMiB},
        {"too-many-pixels.sgi", sgiHeader(QSize(60000, 60000)), 1536 * kMiB},
    };
    const qint64 before = peakResidentBytes();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeSparse(path, row.header, row.fileSize));
        EXPECT_TRUE(PictureSniffer::canImport(path));
        PictureImporter importer(path);
        EXPECT_EQ(importer.error(), PictureImporter::TooLarge);
        EXPECT_TRUE(importer.bounds().isEmpty());
        EXPECT_TRUE(importer.makeScaledPicture(QSize(256, 256)).isNull());
        EXPECT_FALSE(importer.imageDescription().has_value());
        QFile::remove(path);
    }
    EXPECT_LT(peakResidentBytes() - before, 64 * kMiB);
}

// A big file within the limits whose header ImageMagick reads only from the whole file (SGI)
// gets its size and depth from the header's own fields, without reading the body.
TEST(PictureLimits, ABigFileWithinTheLimitsOpensFromItsHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.sgi"));
    ASSERT_TRUE(writeSparse(path, sgiHeader(QSize(12000, 9000)), 324000512));
    const qint64 before = peakResidentBytes();
    PictureImporter importer(path);
    ASSERT_EQ(importer.error(), PictureImporter::NoError);
    EXPECT_EQ(importer.bounds(), QSize(12000, 9000));
    EXPECT_EQ(importer.imageDescription()->depth, 24);
    EXPECT_LT(peakResidentBytes() - before, 64 * kMiB);
}

// Pictures one pixel thin open whole and reduced, each side at least one pixel.
TEST(PictureLimits, ThinPicturesOpenAndReduce)
{
    QTemporaryDir dir;
    struct Case {
        QSize size;
        QSize reduced;
    };
    const Case cases[] = {{{1, 5000}, {1, 256}}, {{5000, 1}, {256, 1}}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.size.width());
        QImage picture(row.size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("thin-%1.png").arg(row.size.width()));
        ASSERT_TRUE(picture.save(path, "PNG"));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.makePicture().size(), row.size);
        const QImage reduced = importer.makeScaledPicture(QSize(256, 256));
        EXPECT_EQ(reduced.size(), row.reduced);
    }
}

// Header fields whose arithmetic outgrows an int or a 64-bit offset (the damaged-file pass met
// them; its seed 2982320433 repeats the first): a Photoshop header of 65535 channels of 65535
// bits each, and JPEG 2000 boxes stating a 64-bit length near the largest. They are read in a
// width that holds them (the sanitizers' build checks that), and come to nothing harmful.
TEST(PictureLimits, HeaderFieldsThatOverflowAnIntAreReadWide)
{
    QByteArray psd = psdHeader(QSize(2, 2));
    qToBigEndian(quint16(65535), psd.data() + 12); // channels
    qToBigEndian(quint16(65535), psd.data() + 22); // bits a channel
    const auto dimensions = PictureHeaders::magickDimensions(PictureFormat::Photoshop, psd);
    ASSERT_TRUE(dimensions);
    EXPECT_GT(dimensions->depth, 0);

    // The signature box, then one of a 64-bit length (1, then the length) before the header,
    // or the header box itself.
    const QByteArray signature = be(12, 4) + QByteArray("jP  \r\n\x87\n", 8);
    for (const quint64 length : {quint64(0x7fffffffffffffff), quint64(0x7ffffffffffffff0), ~quint64(0)}) {
        for (const char* type : {"free", "jp2h"}) {
            SCOPED_TRACE(testing::Message() << type << " " << length);
            QByteArray jp2 = signature + be(1, 4) + QByteArray(type) + be(quint32(length >> 32), 4)
                + be(quint32(length), 4) + be(8, 4) + QByteArray("jp2h");
            EXPECT_FALSE(PictureHeaders::magickDimensions(PictureFormat::Jpeg2000, jp2));
            QBuffer device(&jp2);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            EXPECT_FALSE(PictureHeaders::jpeg2000Resolution(device));
            EXPECT_FALSE(PictureHeaders::jp2Box(jp2, 12, jp2.size()));
        }
    }
}
