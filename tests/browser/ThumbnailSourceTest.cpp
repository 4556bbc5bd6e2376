#include "browser/CellPictures.h"
#include "browser/ThumbnailSource.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/FileTests.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kelvara;

class ThumbnailSourceTest : public test::TempHomeTest {};

TEST_F(ThumbnailSourceTest, RawFilesShowTheRawIconAndGetNoCachedThumbnail)
{
    const QImage rawIcon = CellPictures::rawIcon();
    ASSERT_FALSE(rawIcon.isNull()) << "raw_icon.icns of the resources folder";
    EXPECT_EQ(rawIcon.size(), QSize(128, 128));
    const QString file = home.file(QStringLiteral("shot.nef"));
    QFile bytes(file);
    ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
    bytes.write("not a picture anyone can decode");
    bytes.close();
    const int decodes = thumbnailDecodeCount();
    const Thumbnail thumbnail = thumbnailFor({file, true, rawIcon});
    EXPECT_EQ(thumbnail.picture, rawIcon);
    EXPECT_FALSE(thumbnail.decoded);
    EXPECT_EQ(thumbnailDecodeCount(), decodes);
    EXPECT_FALSE(ThumbnailCache::has(file));
}

TEST_F(ThumbnailSourceTest, DecodedPicturesAreScaledToTheCellAndCached)
{
    struct Row {
        QSize picture, thumbnail;
        QPoint placeInCell;
    };
    const Row rows[] = {
        {{300, 200}, {128, 85}, {0, 21}},
        {{200, 300}, {85, 128}, {21, 0}},
        {{64, 64}, {128, 128}, {0, 0}},
    };
    for (const Row& row : rows) {
        const QString file = home.file(QStringLiteral("p%1x%2.png").arg(row.picture.width()).arg(row.picture.height()));
        QImage picture(row.picture, QImage::Format_RGB32);
        picture.fill(QColor(200, 0, 0));
        ASSERT_TRUE(picture.save(file));
        const Thumbnail thumbnail = thumbnailFor({file, false, QImage()});
        EXPECT_TRUE(thumbnail.decoded);
        EXPECT_EQ(thumbnail.picture.size(), row.thumbnail);
        EXPECT_TRUE(ThumbnailCache::has(file));
        // The cell: grey square, the thumbnail centred on it.
        const QImage cell = CellPictures::cellPicture(thumbnail.picture).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(cell.size(), QSize(128, 148));
        const QPoint inside = row.placeInCell + QPoint(2, 2);
        EXPECT_GT(qRed(cell.pixel(inside)), 150);
        EXPECT_LT(qGreen(cell.pixel(inside)), 60);
        if (row.placeInCell.y() > 1) {
            // The grey square shows above a wide thumbnail (cells keep 16 bits per pixel).
            EXPECT_NEAR(qGreen(cell.pixel(64, row.placeInCell.y() - 1)), 180, 4);
        }
    }
}

// A picture one pixel thin still gets its thumbnail, one pixel thin.
TEST_F(ThumbnailSourceTest, ThinPicturesGetThumbnails)
{
    for (const auto& [size, expected] : {std::pair{QSize(1, 5000), QSize(1, 128)}, std::pair{QSize(5000, 1), QSize(128, 1)}}) {
        const QString file = home.file(QStringLiteral("thin-%1.png").arg(size.width()));
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(200, 0, 0));
        ASSERT_TRUE(picture.save(file));
        const Thumbnail thumbnail = thumbnailFor({file, false, QImage()});
        EXPECT_TRUE(thumbnail.decoded) << size.width();
        EXPECT_EQ(thumbnail.picture.size(), expected);
        EXPECT_TRUE(ThumbnailCache::has(file));
    }
}

// A DNG is camera raw by its contents: named .tif or .dng it shows the raw icon in a folder,
// and where camera-raw files are decoded (sub-folder loads with preloading), it is decoded
// by the camera-raw decoder into a thumbnail.
TEST_F(ThumbnailSourceTest, ADngGetsTheRawRouteWhateverItsName)
{
    const QImage rawIcon = CellPictures::rawIcon();
    for (const char* name : {"x.tif", "x.dng"}) {
        SCOPED_TRACE(name);
        const QString file = home.file(QString::fromLatin1(name));
        ASSERT_TRUE(test::writeFile(file, test::dngBytes(64, 48, 12000, 16000, 10000)));
        ASSERT_TRUE(globals::checkIfRaw(file));
        EXPECT_TRUE(globals::CheckImagefile(file));
        EXPECT_EQ(thumbnailFor({file, globals::checkIfRaw(file), rawIcon}).picture, rawIcon);
        const Thumbnail decoded = thumbnailFor({file, false, QImage()});
        EXPECT_TRUE(decoded.decoded);
        EXPECT_EQ(decoded.picture.size(), QSize(128, 96));
    }
}

// Where camera-raw files are decoded, one without its picture data gets no thumbnail (and
// none is cached): never a black or flat square.
TEST_F(ThumbnailSourceTest, ARawFileWithoutItsDataGetsNoThumbnail)
{
    int index = 0;
    for (const test::RawFileCase& row : test::wholeAndDamagedRawFiles()) {
        SCOPED_TRACE(row.what);
        const QString file = home.file(QStringLiteral("case%1.dng").arg(index++));
        ASSERT_TRUE(test::writeFile(file, row.bytes));
        const Thumbnail thumbnail = thumbnailFor({file, false, QImage()});
        EXPECT_EQ(thumbnail.decoded, row.picture);
        EXPECT_EQ(thumbnail.picture.isNull(), !row.picture);
        EXPECT_EQ(ThumbnailCache::has(file), row.picture);
    }
}

// A thumbnail shows a picture's colours as a viewer does, before any viewer opened it: an
// ink picture's through its own profile (or the press profile), an RGB picture's matched from its own.
TEST_F(ThumbnailSourceTest, ThumbnailsShowTheColoursTheViewerShows)
{
    const QString inks = home.file(QStringLiteral("inks.jpg"));
    ASSERT_TRUE(test::writeFile(inks, test::inkJpegBytes(256, 192, test::cmykProfileBytes(), true)));
    const QString adobe = home.file(QStringLiteral("adobe.jpg"));
    QImage red(256, 192, QImage::Format_RGB32);
    red.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(red.save(adobe, "JPEG", 95));
    ASSERT_TRUE(test::addMetadata(adobe, {}, test::adobeRgbProfileBytes()));

    // A Photoshop file and a tiled 16-bit TIFF of inks in a profile of their own hold the
    // samples and profile of a plain TIFF, whose colours LittleCMS makes.
    const QByteArray ownInks = test::plainInkProfileBytes();
    const QString plain = home.file(QStringLiteral("plain-inks.tif"));
    ASSERT_TRUE(test::writeFile(plain, test::inkTiffBytes(256, 192, ownInks)));
    const QString photoshop = home.file(QStringLiteral("inks.psd"));
    ASSERT_TRUE(test::writeFile(photoshop, test::inkMagickBytes(256, 192, "PSD", ownInks)));
    const QString tiled = home.file(QStringLiteral("inks-tiled.tif"));
    ASSERT_TRUE(test::writeFile(tiled, test::inkTiffBytes(256, 192, ownInks, {.tiled = true, .deep = true})));

    const struct {
        QString file;
        QImage expected; // the picture's colours made sRGB by LittleCMS
    } rows[] = {
        {inks, test::littleCmsColours(inks)},
        {photoshop, test::littleCmsColours(plain)},
        {tiled, test::littleCmsColours(plain)},
        {adobe, test::srgbReference(QImage(adobe), test::adobeRgbProfileBytes())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        ASSERT_FALSE(row.expected.isNull());
        const Thumbnail thumbnail = thumbnailFor({row.file, false, QImage()});
        ASSERT_TRUE(thumbnail.decoded);
        ASSERT_EQ(thumbnail.picture.size(), QSize(128, 96));
        for (const QPoint quadrant : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
            const QRgb shown = thumbnail.picture.pixel(32 + 64 * quadrant.x(), 24 + 48 * quadrant.y());
            const QRgb expected = row.expected.pixel(64 + 128 * quadrant.x(), 48 + 96 * quadrant.y());
            EXPECT_LE(qAbs(qRed(shown) - qRed(expected)), 3);
            EXPECT_LE(qAbs(qGreen(shown) - qGreen(expected)), 3);
            EXPECT_LE(qAbs(qBlue(shown) - qBlue(expected)), 3);
        }
        // The cached thumbnail is the same one.
        EXPECT_EQ(ThumbnailCache::read(row.file).pixel(32, 24), thumbnail.picture.pixel(32, 24));
    }
}

// A thumbnail an earlier version cached for an ink picture (made before the colour rule
// converted inks) is made again, colours and all, and cached anew; an RGB picture's cached
// thumbnail is never decoded again, whoever made it.
TEST_F(ThumbnailSourceTest, AnInkPicturesThumbnailCachedBeforeTheColourRuleIsMadeAgain)
{
    const QString inks = home.file(QStringLiteral("inks.jpg"));
    ASSERT_TRUE(test::writeFile(inks, test::inkJpegBytes(256, 192, test::cmykProfileBytes(), true)));
    const QString rgb = home.file(QStringLiteral("rgb.png"));
    QImage red(256, 192, QImage::Format_RGB32);
    red.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(red.save(rgb));
    const QRgb older = qRgb(0, 255, 0);
    for (const QString& file : {inks, rgb}) {
        // What an earlier version wrote: the cache's own keys, nothing of ours.
        QImage entry(128, 96, QImage::Format_ARGB32);
        entry.fill(older);
        entry.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(ThumbnailCache::fileUri(file)));
        entry.setText(QStringLiteral("Thumb::MTime"), QString::number(QFileInfo(file).lastModified().toSecsSinceEpoch()));
        QDir().mkpath(ThumbnailCache::folder());
        ASSERT_TRUE(entry.save(ThumbnailCache::entryPath(file), "PNG"));
    }

    const Thumbnail remade = thumbnailFor({inks, false, QImage()});
    EXPECT_TRUE(remade.decoded);
    const QImage expected = test::littleCmsColours(inks);
    const QRgb shown = remade.picture.pixel(32, 24);
    EXPECT_LE(qAbs(qGreen(shown) - qGreen(expected.pixel(64, 48))), 3);
    EXPECT_NE(shown, older);
    const Thumbnail again = thumbnailFor({inks, false, QImage()});
    EXPECT_FALSE(again.decoded) << "cached anew";
    EXPECT_EQ(again.picture.pixel(32, 24), shown);

    const Thumbnail kept = thumbnailFor({rgb, false, QImage()});
    EXPECT_FALSE(kept.decoded);
    EXPECT_EQ(kept.picture.pixel(32, 24), older);
}
