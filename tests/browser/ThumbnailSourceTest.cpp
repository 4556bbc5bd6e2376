#include "browser/CellPictures.h"
#include "browser/ThumbnailSource.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/FileTests.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/TempHome.h"

#include <QFile>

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
