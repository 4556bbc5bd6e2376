#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/RawDecoder.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

struct Mean {
    double red = 0, green = 0, blue = 0;
};

// Mean colour of the middle columns, away from the clipped bright edge.
Mean meanOf(const QImage& picture)
{
    Mean mean;
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = picture.width() / 4; x < picture.width() / 2; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            mean.red += qRed(pixel);
            mean.green += qGreen(pixel);
            mean.blue += qBlue(pixel);
            ++count;
        }
    }
    mean.red /= count;
    mean.green /= count;
    mean.blue /= count;
    return mean;
}

class RawDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(raw, dngBytes(64, 64, 12000, 16000, 10000)));
    }

    Mean develop(int whiteBalance, double red = 1.0, double blue = 1.0, double brightness = 1.0)
    {
        int width = -1, height = -1;
        const QImage picture = OpenRawImage(raw, width, height, whiteBalance, red, blue, brightness);
        EXPECT_FALSE(picture.isNull());
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_EQ(QSize(width, height), QSize(64, 64));
        EXPECT_EQ(picture.size(), QSize(64, 64));
        return meanOf(picture);
    }

    QTemporaryDir dir;
    QString raw = dir.filePath(QStringLiteral("mosaic.dng"));
};

} // namespace

// The scene is greenish-brown; the camera's balance lifts red and blue; the automatic one
// makes it grey.
TEST_F(RawDecoder, WhiteBalanceCodes)
{
    const Mean none = develop(RawWhiteBalanceNone);
    const Mean automatic = develop(RawWhiteBalanceAuto);
    const Mean camera = develop(RawWhiteBalanceCamera);
    EXPECT_LT(none.red, none.green);
    EXPECT_GT(camera.red / camera.green, 1.5 * none.red / none.green);
    EXPECT_GT(camera.blue / camera.green, none.blue / none.green);
    EXPECT_NEAR(automatic.red, automatic.green, 6);
    EXPECT_NEAR(automatic.blue, automatic.green, 6);
}

// The red and blue multipliers scale whichever balance was chosen; brightness scales all.
TEST_F(RawDecoder, MultipliersAndBrightness)
{
    for (const int code : {RawWhiteBalanceNone, RawWhiteBalanceAuto, RawWhiteBalanceCamera}) {
        SCOPED_TRACE(code);
        const Mean plain = develop(code);
        const Mean redder = develop(code, 1.6, 1.0);
        const Mean lessRed = develop(code, 0.6, 1.0);
        const Mean bluer = develop(code, 1.0, 1.6);
        EXPECT_GT(redder.red / redder.green, plain.red / plain.green * 1.2);
        EXPECT_LT(lessRed.red / lessRed.green, plain.red / plain.green / 1.2);
        EXPECT_GT(bluer.blue / bluer.green, plain.blue / plain.green * 1.2);
    }
    const Mean dim = develop(RawWhiteBalanceAuto, 1.0, 1.0, 0.5);
    const Mean normal = develop(RawWhiteBalanceAuto);
    const Mean bright = develop(RawWhiteBalanceAuto, 1.0, 1.0, 2.0);
    EXPECT_LT(dim.green + 10, normal.green);
    EXPECT_GT(bright.green, normal.green + 10);
}

// A channel taken down to its slider's end gives less of that colour, not a picture washed
// out to white and yellow (the other channels multiplied a hundredfold, clipped at 255).
TEST_F(RawDecoder, LoweringAChannelChangesTheBalanceNotTheExposure)
{
    for (const int code : {RawWhiteBalanceNone, RawWhiteBalanceAuto, RawWhiteBalanceCamera}) {
        SCOPED_TRACE(code);
        const Mean plain = develop(code);
        const Mean lessBlue = develop(code, 1.0, 0.01);
        const Mean lessRed = develop(code, 0.01, 1.0);
        EXPECT_LT(lessBlue.blue / lessBlue.green, plain.blue / plain.green / 2);
        EXPECT_LT(lessRed.red / lessRed.green, plain.red / plain.green / 2);
        for (const double kept : {lessBlue.red, lessBlue.green, lessRed.green, lessRed.blue})
            EXPECT_LT(kept, 200);
    }
}

TEST_F(RawDecoder, ComesUprightAtFullSize)
{
    const QString turned = dir.filePath(QStringLiteral("turned.dng"));
    ASSERT_TRUE(writeFile(turned, dngBytes(64, 32, 12000, 16000, 10000, 6)));
    int width = 0, height = 0;
    const QImage picture = OpenRawImage(turned, width, height, RawWhiteBalanceNone, 1.0, 1.0, 1.0);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(32, 64));
    EXPECT_EQ(QSize(width, height), QSize(32, 64));
    // Brighter to the right before turning a quarter clockwise: brighter at the bottom now.
    EXPECT_GT(qGreen(picture.pixel(16, 60)), qGreen(picture.pixel(16, 3)));
}

TEST_F(RawDecoder, WhatIsNoRawGivesNoPicture)
{
    const QString text = dir.filePath(QStringLiteral("notes.nef"));
    ASSERT_TRUE(writeFile(text, "plain text, not a raw file"));
    const QString jpeg = dir.filePath(QStringLiteral("photo.cr2"));
    ASSERT_TRUE(quadrantPicture().save(jpeg, "JPEG"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.nef"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray mosaic = dngBytes(64, 64, 12000, 16000, 10000);
    const QString truncated = dir.filePath(QStringLiteral("truncated.dng"));
    ASSERT_TRUE(writeFile(truncated, mosaic.left(mosaic.size() / 3)));
    for (const QString& path : {text, jpeg, fifo, dir.path(), dir.filePath(QStringLiteral("missing.nef"))}) {
        SCOPED_TRACE(path.toStdString());
        int width = -1, height = -1;
        EXPECT_TRUE(OpenRawImage(path, width, height, RawWhiteBalanceNone, 1.0, 1.0, 1.0).isNull());
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    int width = -1, height = -1;
    OpenRawImage(truncated, width, height, RawWhiteBalanceAuto, 1.5, 0.5, 1.0);
}

// LibRaw develops what it could not read as black (or white, after balancing): a file whose
// data is missing is no picture, whatever the balance.
TEST_F(RawDecoder, AFileWhoseDataIsCutGivesNoPicture)
{
    const QString cut = dir.filePath(QStringLiteral("data-cut.dng"));
    ASSERT_TRUE(writeFile(cut, dngWithDataCut(dngBytes(64, 64, 12000, 16000, 10000))));
   
    for (const int balance : {RawWhiteBalanceNone, RawWhiteBalanceAuto, RawWhiteBalanceCamera}) {
        for (const double red : {1.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << "balance " << balance << ", red " << red);
            int width = -1, height = -1;
            EXPECT_TRUE(OpenRawImage(cut, width, height, balance, red, 1.0, 1.0).isNull());
        }
    }
    EXPECT_TRUE(PictureImporter(cut).makePicture().isNull());
}

// LibRaw reports success on a file whose picture data is not there and develops its empty
// buffer into a black or flat picture: every such file is no picture, under every balance and
// through the picture import thumbnails use, while whole ones, flat ones too, develop.
TEST(DamagedRawFiles, OnlyFilesHoldingTheirDataGiveAPicture)
{
    QTemporaryDir dir;
    for (const RawFileCase& row : wholeAndDamagedRawFiles()) {
        SCOPED_TRACE(row.what);
        const QString path = dir.filePath(QStringLiteral("case.dng"));
        ASSERT_TRUE(writeFile(path, row.bytes));
        for (const int balance : {RawWhiteBalanceNone, RawWhiteBalanceAuto, RawWhiteBalanceCamera}) {
            SCOPED_TRACE(balance);
            int width = -1, height = -1;
            const QImage picture = OpenRawImage(path, width, height, balance, 1.2, 0.9, 1.0);
            EXPECT_EQ(picture.isNull(), !row.picture);
            if (row.picture) {
                EXPECT_EQ(picture.size(), QSize(256, 256));
            }
        }
        PictureImporter importer(path);
        EXPECT_EQ(importer.makePicture().isNull(), !row.picture);
        EXPECT_EQ(PictureImporter(path).makeScaledPicture(QSize(64, 64)).isNull(), !row.picture);
    }
}

// A DNG is camera raw by its contents, whatever it is called: the picture import hands it to
// the camera-raw decoder, whole and reduced, and an ordinary TIFF stays a TIFF.
TEST(CameraRawFiles, ADngIsCameraRawWhateverItsName)
{
    QTemporaryDir dir;
    for (const char* name : {"x.dng", "x.tif", "x"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writeFile(path, dngBytes(64, 48, 12000, 16000, 10000)));
        EXPECT_TRUE(PictureSniffer::isCameraRaw(path));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.format(), PictureFormat::CameraRaw);
        EXPECT_EQ(importer.bounds(), QSize(64, 48));
        const QImage picture = importer.makePicture();
        ASSERT_EQ(picture.size(), QSize(64, 48));
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_GT(qGreen(picture.pixel(40, 24)), 0) << "developed, not blank";
        EXPECT_EQ(importer.makeScaledPicture(QSize(32, 32)).size(), QSize(32, 24));
    }
    const QString tiff = dir.filePath(QStringLiteral("plain.tif"));
    ASSERT_TRUE(writeFile(tiff, tiffBytes(patternPicture(), 300)));
    EXPECT_FALSE(PictureSniffer::isCameraRaw(tiff));
    EXPECT_EQ(PictureImporter(tiff).format(), PictureFormat::Tiff);
}
