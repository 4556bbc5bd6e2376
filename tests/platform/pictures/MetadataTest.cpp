#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

QByteArray exifType(const char* directory, quint16 tag)
{
    return QByteArray(directory).append(char(tag >> 8)).append(char(tag & 0xff));
}

const QList<QPair<QString, QString>> kCameraTags = {
    {"Exif.Image.Make", "Lens Works"},
    {"Exif.Image.Model", "Model 5"},
    {"Exif.Image.Software", "Firmware 1.2"},
    {"Exif.Image.DateTime", "2024:05:06 07:08:09"},
    {"Exif.Photo.ExposureTime", "1/250"},
    {"Exif.Photo.FNumber", "28/10"},
    {"Exif.Photo.ISOSpeedRatings", "200"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
    {"Exif.Photo.ExposureBiasValue", "-2/3"},
    {"Exif.Photo.MeteringMode", "5"},
    {"Exif.Photo.PixelXDimension", "4000"},
};

Exiv2::ExifData decodeBlock(const QByteArray& block)
{
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.constData()), uint32_t(block.size()));
    return exif;
}

} // namespace

// The camera data of a JPEG as typed items: text items first, then the EXIF tags in the
// file's order, each with its tag number, TIFF type and value bytes (most significant first).
TEST(Metadata, ExifItemsOfAJpeg)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(quadrantPicture().save(path, "JPEG"));
    ASSERT_TRUE(addMetadata(path, kCameraTags));

    PictureImporter importer(path);
    const MetadataItems items = importer.metadataItems();
    struct Expected {
        QByteArray type;
        quint16 tag;
        quint16 exifType;
        QByteArray value;
        QString text;
    };
    const Expected expected[] = {
        {"\xa9" "mak", 0x010f, 2, "Lens Works\0" + QByteArray(1, '\0'), "Lens Works"},
        {"\xa9" "mod", 0x0110, 2, QByteArray("Model 5", 8), "Model 5"},
        {"\xa9" "swr", 0x0131, 2, QByteArray("Firmware 1.2", 13), "Firmware 1.2"},
        {"\xa9" "day", 0x0132, 2, QByteArray("2024:05:06 07:08:09", 20), "2024:05:06 07:08:09"},
        {exifType("ex", 0x829a), 0x829a, 5, bytes({0, 0, 0, 1, 0, 0, 0, 0xfa}), {}},
        {exifType("ex", 0x829d), 0x829d, 5, bytes({0, 0, 0, 28, 0, 0, 0, 10}), {}},
        {exifType("ex", 0x8827), 0x8827, 3, bytes({0, 200}), {}},
        {exifType("ex", 0x9003), 0x9003, 2, QByteArray("2024:05:06 07:08:09", 20), "2024:05:06 07:08:09"},
        {exifType("ex", 0x9204), 0x9204, 10, bytes({0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 3}), {}},
        {exifType("ex", 0x9207), 0x9207, 3, bytes({0, 5}), {}},
        {exifType("ex", 0xa002), 0xa002, 4, bytes({0, 0, 0x0f, 0xa0}), {}},
    };
    ASSERT_EQ(items.items().size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const MetadataItem& item = items.items()[qsizetype(i)];
        EXPECT_EQ(item.type, expected[i].type);
        EXPECT_EQ(item.tag, expected[i].tag);
        EXPECT_EQ(item.exifType, expected[i].exifType);
        EXPECT_EQ(item.value.left(expected[i].value.size()), expected[i].value);
        EXPECT_EQ(item.text, expected[i].text);
    }

    // Walked type by type, as the EXIF drawer does, the same items come out in the same order.
    QList<QByteArray> walked;
    for (QByteArray type = items.nextType(QByteArray()); !type.isEmpty(); type = items.nextType(type)) {
        for (int index = 1; index <= items.countType(type); ++index) {
            walked.append(type);
            EXPECT_EQ(items.data(type, index), items.items()[walked.size() - 1].value);
        }
    }
    ASSERT_EQ(walked.size(), items.items().size());
    EXPECT_EQ(items.text("\xa9" "mod", 1), QStringLiteral("Model 5"));
    EXPECT_TRUE(items.data("\xa9" "mod", 2).isEmpty());
    EXPECT_TRUE(items.data("zz\x82\x9a", 1).isEmpty());
}

// The metadata block is what another file can carry: the camera tags, without the source
// file's own image structure or an embedded thumbnail.
TEST(Metadata, BlockKeepsCameraTagsOnly)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(quadrantPicture().save(jpeg, "JPEG"));
    ASSERT_TRUE(addMetadata(jpeg, kCameraTags));
    const QString tiff = dir.filePath(QStringLiteral("camera.tif"));
    ASSERT_TRUE(writeFile(tiff, tiffBytes(quadrantPicture(), 300)));
    ASSERT_TRUE(addMetadata(tiff, kCameraTags));

    for (const QString& path : {jpeg, tiff}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray block = PictureImporter(path).metadataBlock();
        ASSERT_GE(block.size(), 8);
        EXPECT_TRUE(block.startsWith("II*\0") || block.startsWith(QByteArray("MM\0*", 4)));
        Exiv2::ExifData exif = decodeBlock(block);
        EXPECT_EQ(exif["Exif.Photo.ExposureTime"].toString(), "1/250");
        EXPECT_EQ(exif["Exif.Image.Model"].toString(), "Model 5");
        for (const char* structural : {"Exif.Image.ImageWidth", "Exif.Image.StripOffsets", "Exif.Image.BitsPerSample",
                                       "Exif.Thumbnail.JPEGInterchangeFormat", "Exif.Image.InterColorProfile"}) {
            EXPECT_TRUE(exif.findKey(Exiv2::ExifKey(structural)) == exif.end()) << structural;
        }
    }
}

TEST(Metadata, PicturesWithoutMetadataGiveNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.jpg"));
    ASSERT_TRUE(quadrantPicture().save(path, "JPEG"));
    const QString sgi = dir.filePath(QStringLiteral("plain.sgi"));
    ASSERT_TRUE(writeFile(sgi, magickBytes(quadrantPicture(), "SGI")));
    for (const QString& file : {path, sgi}) {
        PictureImporter importer(file);
        EXPECT_TRUE(importer.metadataBlock().isEmpty());
        EXPECT_TRUE(importer.metadataItems().isEmpty());
        EXPECT_TRUE(importer.metadataItems().nextType(QByteArray()).isEmpty());
        EXPECT_TRUE(importer.iccProfile().isEmpty());
    }
    EXPECT_FALSE(MetadataReader::readBytes(QByteArray("not a picture")).parsed);
}

// What each format can carry, as our own reading finds it: resolution, ICC profile and EXIF
// put into files of every row by the libraries that write them.
TEST(Metadata, WhatEachFormatCarries)
{
    const QByteArray icc = srgbProfileBytes();
    const QList<QPair<QString, QString>> exposure = {{"Exif.Photo.ExposureTime", "1/250"}};
    QTemporaryDir dir;
    struct Row {
        const char* name;
        std::function<QByteArray()> write;  // with resolution 300 where the writer takes one
        bool iccThroughMagick;               // else through Exiv2
        double resolution;                   // as read back
        bool icc;
        bool exif;
    };
    auto magick = [&](const char* coder, bool withIcc) {
        return [=] {
            QImage picture = quadrantPicture();
            return magickBytes(picture, coder, 300, withIcc ? icc : QByteArray());
        };
    };
    auto qt = [](const char* format) {
        return [=] {
            QImage picture = quadrantPicture();
            picture.setDotsPerMeterX(11811);
            picture.setDotsPerMeterY(11811);
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, format);
            return out;
        };
    };
    const Row rows[] = {
        {"carry.jpg", qt("JPEG"), false, 300, true, true},
        {"carry.jp2", magick("JP2", false), false, 72, true, true},
        {"carry.tif", qt("TIFF"), false, 300, true, true},
        {"carry.psd", magick("PSD", true), true, 300, true, true},
        {"carry.bmp", qt("BMP"), false, 300, false, false},
        {"carry.pct", magick("PICT", true), true, 72, true, false},
        {"carry.sgi", magick("SGI", true), true, 72, false, false},
        {"carry.png", qt("PNG"), false, 300, true, true},
        {"carry.tga", magick("TGA", true), true, 72, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.write()));
        // Exiv2 refuses the formats it cannot write; those rows carry no EXIF.
        addMetadata(path, exposure, row.iccThroughMagick ? QByteArray() : icc);
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_DOUBLE_EQ(importer.imageDescription()->horizontalResolution, row.resolution);
        EXPECT_EQ(importer.iccProfile() == icc, row.icc);
        EXPECT_EQ(!importer.metadataItems().isEmpty(), row.exif);
        EXPECT_EQ(importer.makePicture().size(), quadrantPicture().size());
    }
}
