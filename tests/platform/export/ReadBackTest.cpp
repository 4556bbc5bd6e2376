#include "platform/export/FileCommit.h"
#include "platform/export/Jpeg2000Boxes.h"
#include "platform/export/PictureExporter.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageResources.h"
#include "tests/support/OwnSegments.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace kelvara::test {

namespace {

// The names in a folder, the program's hidden temporaries among them.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The JFIF density a JPEG states, in pixels per inch; 0 when it states none.
int jfifDensity(const QString& path)
{
    const QByteArray bytes = contents(path);
    if (bytes.mid(6, 5) != QByteArray("JFIF\0", 5) || bytes[13] != 1)
        return 0;
    return qFromBigEndian<quint16>(bytes.constData() + 14);
}

} // namespace

// A Photoshop file written of a JPEG whose Photoshop block holds a resource of no data (where
// it stands makes no difference) is read back by the program's own importer and ImageMagick,
// and keeps every resource that holds something. Save As, Export, Convert and the batch all
// write through this exporter's encoding.
TEST(ReadBack, APhotoshopFileOfAResourceOfNoDataOpens)
{
    TempHome home;
    const QImage picture = gradientPicture(40, 24);
    const QByteArray url = imageResource(0x040b, {}, "http://example.com/licence");
    const QByteArray flag = imageResource(0x040a, {}, QByteArray(1, '\x01'));
    const QByteArray empty = imageResource(0x0422, {}, {});
    const struct {
        const char* name;
        QByteArray resources;
    } rows[] = {
        {"first", empty + url + flag},
        {"between", url + empty + flag},
        {"last", url + flag + empty},
        {"named", url + imageResource(0x0bb7, "Path 9", {}) + flag},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = home.file(QStringLiteral("source%1.jpg").arg(++n));
        const QString written = home.file(QStringLiteral("written%1.psd").arg(n));
        ASSERT_TRUE(write(source, jpegWithSegments(picture, photoshopSegments(row.resources))));
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Photoshop);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(written);
        exporter.setSegmentsFrom(source);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        PictureImporter importer(written);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.makePicture().size(), picture.size());
        EXPECT_EQ(readWithMagick(written, "PSD").size(), picture.size());
        const QList<QByteArray> carried = resourcesBesideIptc(imageResourcesIn(written));
        EXPECT_TRUE(carried.contains(url));
        EXPECT_TRUE(carried.contains(flag));
    }
}

// A file the program's own importer cannot read back takes no name: the write fails with a
// reason, nothing is left under the name or beside it, and a file there stays as it was. A
// file it reads, of the size written, takes its name.
TEST(ReadBack, AFileThatCannotBeReadBackIsAFailedWrite)
{
    TempHome home;
    const QString folder = home.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = gradientPicture(40, 24);
    PictureExporter made;
    made.OpenExporter(ExportFormat::Photoshop);
    made.setInputPicture(picture);
    const QString good = home.file(QStringLiteral("good.psd"));
    made.setOutputFile(good);
    ASSERT_TRUE(made.Export());
    const QByteArray psd = contents(good);
    QByteArray refused = psd;
    // A resource of no data, which ImageMagick refuses, in place of the first one's size.
    const auto section = ProfileChunks::psdResourceSection(refused);
    ASSERT_TRUE(section);
    const QByteArray empty = imageResource(0x0422, {}, {});
    refused.insert(section->first, empty);
    qToBigEndian(quint32(section->second - section->first + empty.size()), refused.data() + section->first - 4);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
        bool taken;
    } rows[] = {
        {"read back", psd, picture.size(), true},
        {"refused by the importer", refused, picture.size(), false},
        {"not a picture", QByteArray("8BPS but nothing more"), picture.size(), false},
        {"of another size", psd, QSize(41, 24), false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const ExistingFile existing : {ExistingFile::Keep, ExistingFile::Replace}) {
            const QString path = QDir(folder).filePath(QStringLiteral("picture%1.psd").arg(++n));
            const QByteArray before("the file that was there");
            if (existing == ExistingFile::Replace)
                ASSERT_TRUE(write(path, before));
            QString error;
            const bool written =
                commitFile(path, row.bytes, existing, &error, readBackCheck(ExportFormat::Photoshop, row.size));
            EXPECT_EQ(written, row.taken) << error.toStdString();
            if (row.taken) {
                EXPECT_EQ(contents(path), row.bytes);
            } else {
                EXPECT_FALSE(error.isEmpty());
                EXPECT_EQ(contents(path), existing == ExistingFile::Replace ? before : QByteArray("<none>"));
            }
            EXPECT_EQ(namesIn(folder).filter(QStringLiteral(".kelvara")), QStringList());
        }
    }
    // A Targa is known by its name alone, which its temporary does not have.
    const QString targa = QDir(folder).filePath(QStringLiteral("picture.tga"));
    PictureExporter exporter;
    exporter.OpenExporter(ExportFormat::Targa);
    exporter.setInputPicture(picture);
    exporter.setOutputFile(targa);
    EXPECT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
}

// One rule for a resolution read: finite, positive and no finer than a tenth of a micrometre
// a pixel (254,000 pixels per inch) is stated; anything else is 72. So a JPEG 2000 file
// stating 166 million pixels per inch, 10^41 or almost nothing opens at 72 and a JPEG written
// of it states 72, where the bound itself is kept.
TEST(ReadBack, AResolutionPastAnyPicturesIsNone)
{
    TempHome home;
    const QImage picture = gradientPicture(16, 12);
    PictureExporter made;
    made.OpenExporter(ExportFormat::Jpeg2000);
    made.setInputPicture(picture);
    const QString plain = home.file(QStringLiteral("plain.jp2"));
    made.setOutputFile(plain);
    ASSERT_TRUE(made.Export());
    const QByteArray jp2 = contents(plain);
    const struct {
        const char* name;
        double stated;
        double read; // as the picture opens
    } rows[] = {
        {"300", 300, 300},
        {"the bound", 254000, 254000},
        {"past the bound", 255000, 72},
        {"166 million", 166e6, 72},
        {"10^41", 1e41, 72},
        {"almost nothing", 1e-6, 72},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = home.file(QStringLiteral("stated%1.jp2").arg(++n));
        const auto stated = Jpeg2000Boxes::withResolution(jp2, row.stated, row.stated);
        ASSERT_TRUE(stated);
        ASSERT_TRUE(write(path, *stated));
        PictureImporter importer(path);
        const auto description = importer.imageDescription();
        ASSERT_TRUE(description);
        EXPECT_NEAR(description->horizontalResolution, row.read, row.read * 1e-4);
        EXPECT_NEAR(description->verticalResolution, row.read, row.read * 1e-4);
        const QImage opened = importer.makePicture();
        EXPECT_NEAR(opened.dotsPerMeterX() * 0.0254, row.read, 0.05 + row.read * 1e-4);
        const QString written = home.file(QStringLiteral("written%1.jpg").arg(n));
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Jpeg);
        exporter.setInputPicture(opened);
        exporter.setOutputFile(written);
        ASSERT_TRUE(exporter.Export());
        // JFIF holds 16 bits a density.
        EXPECT_EQ(jfifDensity(written), qMin(65535, qRound(row.read)));
    }
}

// A resolution given anew (Image Size without resampling, the batch's own) is stated in the
// carried Photoshop block's ResolutionInfo too, in a JPEG and a TIFF alike (a Photoshop file
// states its own); the picture's own leaves the block byte for byte.
TEST(ReadBack, ANewResolutionReachesResolutionInfo)
{
    TempHome home;
    const QImage source = gradientPicture(32, 24);
    const QString path = home.file(QStringLiteral("edited.jpg"));
    ASSERT_TRUE(write(path, jpegWithImageResources(source)));
    PictureImporter importer(path);
    const QImage opened = importer.makePicture();
    ASSERT_EQ(qRound(opened.dotsPerMeterX() * 0.0254), 200);
    const QByteArray resolutionInfo = resourceData(editorsImageResources(), 0x03ed);
    for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Tiff, ExportFormat::Photoshop}) {
        for (const double given : {0.0, 200.0, 300.0}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(exportFormatRow(format).extension).arg(given).toStdString());
            const QString written =
                home.file(QStringLiteral("at%1.%2").arg(given).arg(QLatin1String(exportFormatRow(format).extension)));
            PictureExporter exporter;
            exporter.OpenExporter(format);
            exporter.setInputPicture(opened);
            exporter.setOutputFile(written);
            exporter.setSegmentsFrom(path);
            if (given > 0)
                exporter.SetResolution(given, given);
            ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
            const QByteArray info = resourceData(imageResourcesIn(written), 0x03ed);
            ASSERT_GE(info.size(), 16);
            const double expected = given > 0 ? given : 200;
            // 16.16 fixed point; ImageMagick's own sets the fraction's last bit.
            EXPECT_EQ(qFromBigEndian<quint32>(info.constData()) >> 16, quint32(expected));
            EXPECT_EQ(qFromBigEndian<quint32>(info.constData() + 8) >> 16, quint32(expected));
            if (format != ExportFormat::Photoshop && expected == 200)
                EXPECT_EQ(info, resolutionInfo);
            // The units it is shown in stay the source's.
            if (format != ExportFormat::Photoshop)
                EXPECT_EQ(info.mid(4, 4), resolutionInfo.mid(4, 4));
        }
    }
}

// IPTC times keep the zone they stated, none where they stated none, as the picture is read
// and in every JPEG and TIFF written of it.
TEST(ReadBack, IptcTimesKeepTheZoneTheyStated)
{
    TempHome home;
    const QImage picture = gradientPicture(16, 12);
    const auto dataset = [](quint8 number, const QByteArray& value) {
        return QByteArray("\x1c\x02", 2) + char(number) + char(value.size() >> 8) + char(value.size() & 0xff) + value;
    };
    const struct {
        const char* name;
        QByteArray time;
    } rows[] = {
        {"none", "123045"},
        {"+02:00", "123045+0200"},
        {"-05:30", "123045-0530"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray iptc = dataset(0, QByteArray("\x00\x04", 2)) + dataset(55, "20240102") + dataset(60, row.time)
            + dataset(35, row.time);
        const QString source = home.file(QStringLiteral("timed%1.jpg").arg(++n));
        ASSERT_TRUE(write(source, jpegWithSegments(picture, photoshopSegments(imageResource(0x0404, {}, iptc)))));
        PictureImporter importer(source);
        const QByteArray read = importer.iptcBlock();
        EXPECT_TRUE(read.contains(dataset(60, row.time))) << read.toHex().toStdString();
        EXPECT_TRUE(read.contains(dataset(35, row.time))) << read.toHex().toStdString();
        for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Tiff}) {
            const QString written =
                home.file(QStringLiteral("written%1.%2").arg(n).arg(QLatin1String(exportFormatRow(format).extension)));
            PictureExporter exporter;
            exporter.OpenExporter(format);
            exporter.setInputPicture(importer.makePicture());
            exporter.setOutputFile(written);
            exporter.setExifEnabled(true);
            exporter.setTags(read, {});
            ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
            const QByteArray bytes = contents(written);
            EXPECT_TRUE(bytes.contains(dataset(60, row.time))) << exportFormatRow(format).extension;
            EXPECT_TRUE(PictureImporter(written).iptcBlock().contains(dataset(60, row.time)));
        }
    }
}

} // namespace kelvara::test
