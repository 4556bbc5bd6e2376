/*
 * Tests camera access through the "Directory Browse" model on a disk: port, with a temporary
 * folder standing in for a camera card. The first test writes three files and a subfolder, then
 * checks the listing, a download, a removal and the failures for a missing file, a missing folder
 * and a second camera index. The second test checks that an unknown model opens no camera.
 */
#include "platform/cameras/CameraAccess.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT inside a void helper returns only from the helper, so a failed open leaves the
    // test running without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// libgphoto2's own "Directory Browse" driver on a disk: port: a folder acting as a camera.
TEST(DiskCameraAccess, ListsGetsAndDeletesFiles)
{
    test::TempHome home;
    const QString card = home.file(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card + "/DCIM/100TEST/sub"));
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 pretend JPEG");
    writeFile(card + "/DCIM/100TEST/b.jpg", jpeg);
    writeFile(card + "/DCIM/100TEST/A.png", "png");
    writeFile(card + "/DCIM/100TEST/c.mov", "not a picture");
    std::unique_ptr<CameraAccess> cameras =
        openCameraAt(QStringLiteral("Directory Browse"), QStringLiteral("disk:") + card);
    ASSERT_EQ(cameras->cameraCount(), 1);

    const auto files = cameras->list(0, "/DCIM/100TEST");
    ASSERT_TRUE(files);
    QStringList seen;
    for (const CameraItem& item : *files)
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(QString::fromUtf8(item.name), item.isFolder ? "folder" : item.mimeType)
                    .arg(item.size)
                    .arg(item.mtime > 0);
    // The expected sizes come from the bytes written: "png" is 3 bytes and "not a picture" is 13.
    // The subfolder is expected with size -1 and an mtime that is not positive. The list also
    // fixes the order, with "A.png" ahead of "b.jpg".
    EXPECT_EQ(seen, QStringList({"A.png image/png 3 1", QStringLiteral("b.jpg image/jpeg %1 1").arg(jpeg.size()),
                                 "c.mov video/quicktime 13 1", "sub folder -1 0"}));

    EXPECT_EQ(cameras->download(0, "/DCIM/100TEST", "b.jpg"), std::optional<QByteArray>(jpeg));
    EXPECT_FALSE(cameras->download(0, "/DCIM/100TEST", "gone.jpg"));
    EXPECT_FALSE(cameras->list(0, "/DCIM/nothing"));
    EXPECT_TRUE(cameras->remove(0, "/DCIM/100TEST", "b.jpg"));
    EXPECT_FALSE(QFile::exists(card + "/DCIM/100TEST/b.jpg"));
    // Only one camera was opened, so index 1 gives no listing.
    EXPECT_FALSE(cameras->list(1, "/"));
}

TEST(DiskCameraAccess, AnUnknownModelGivesNoCamera)
{
    test::TempHome home;
    EXPECT_EQ(openCameraAt(QStringLiteral("No Such Model"), QStringLiteral("disk:") + home.path())->cameraCount(), 0);
}
