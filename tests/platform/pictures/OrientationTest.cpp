#include "platform/pictures/PictureImporter.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QBuffer>
#include <QImageReader>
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
        if (row.byExiv2) {
            ASSERT_TRUE(addMetadata(path, {{"Exif.Image.Orientation", "6"}}));
        }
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

namespace {

// Detail at every scale, so that a different scaling step or sampling grid would show.
QImage detailedPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y / 5) % 256, ((x ^ y) * 5) % 256));
    }
    return picture;
}

} // namespace

// Thumbnails come from the JPEG decoder's own reduced decode: they keep the very pixels, size
// and orientation that Qt's reader gives when it reduces and scales the picture itself.
TEST(Orientation, AJpegMadeSmallKeepsThePixelsOfQtsScaledDecodeInEveryOrientation)
{
    QTemporaryDir dir;
    // Sides not a multiple of 8, so the reduced sizes round up.
    const QByteArray colour = qtBytes(detailedPicture(601, 397), "jpeg");
    const QByteArray grey = qtBytes(detailedPicture(601, 397).convertToFormat(QImage::Format_Grayscale8), "jpeg");
    const QSize box(128, 128);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool isGrey : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (isGrey ? " grey" : " colour"));
            const QString path = dir.filePath(QStringLiteral("o%1-%2.jpg").arg(orientation).arg(isGrey));
            ASSERT_TRUE(writeFile(path, isGrey ? grey : colour));
            ASSERT_TRUE(addMetadata(path, {{"Exif.Image.Orientation", QString::number(orientation)}}));

            const QImage made = PictureImporter(path).makeScaledPicture(box);
            ASSERT_EQ(qMax(made.width(), made.height()), 128);
            EXPECT_EQ(made.width() > made.height(), orientation < 5);

            QImageReader reader(path, "jpeg");
            reader.setAutoTransform(true);
            reader.setScaledSize(orientation >= 5 ? made.size().transposed() : made.size());
            const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(made, expected);
        }
    }
}
