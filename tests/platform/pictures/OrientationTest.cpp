#include "platform/pictures/PictureImporter.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

QByteArray qtBytes(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (QByteArray(format) == "webp")
        writer.setQuality(100);
    EXPECT_TRUE(writer.write(picture)) << format;
    return bytes;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 && std::abs(qBlue(a) - qBlue(b)) < 40;
}

} // namespace

// A picture taken with the camera turned comes upright whichever format keeps its EXIF: the
// PNG's eXIf chunk, and the EXIF of WebP, JPEG 2000 and Photoshop files.
TEST(Orientation, ExifOrientationIsAppliedInEveryFormatThatCarriesIt)
{
    QTemporaryDir dir;
    const QImage stored = quadrantPicture(64, 32);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool byExiv2;  // the tag is added afterwards, as a camera or editor would
    };
    const Case cases[] = {
        {"turned.png", pngWithExifChunk(qtBytes(stored, "png"), exifBlock(6)), false},
        {"turned.webp", qtBytes(stored, "webp"), true},
        {"turned.jp2", magickBytes(stored, "JP2"), true},
        {"turned.psd", magickBytes(stored, "PSD"), true},
    };
    // Stored: red, green / yellow, blue. Turned a quarter clockwise: yellow, red / blue, green.
    const QRgb upright[] = {qRgb(255, 255, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        if (row.byExiv2)
            ASSERT_TRUE(addMetadata(path, {{"Exif.Image.Orientation", "6"}}));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.bounds(), QSize(32, 64));
        for (const QImage& picture : {importer.makePicture(), importer.makeScaledPicture(QSize(16, 16))}) {
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(picture.width() * 2, picture.height());
            const int w = picture.width();
            const int h = picture.height();
            const QRgb seen[] = {picture.pixel(w / 4, h / 4), picture.pixel(3 * w / 4, h / 4),
                                 picture.pixel(3 * w / 4, 3 * h / 4), picture.pixel(w / 4, 3 * h / 4)};
            for (int q = 0; q < 4; ++q)
                EXPECT_TRUE(near(seen[q], upright[q])) << q << " " << std::hex << seen[q];
        }
    }
}
