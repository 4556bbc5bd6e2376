/*
 * Checks the single-picture download step against an in-memory camera: how camera names become
 * local file names, which camera items count as pictures, and what each download option does to
 * the written file (its modification time, its extended-attribute comment, its thumbnail and an
 * embedded colour profile). Each fixture test puts the bytes on a shared FakeCameraState and opens
 * a FakeCameras on it. It then calls downloadPicture into a fresh dest folder under the temporary
 * home and inspects both the DownloadResult and the file on disk. Test pictures are made in memory
 * with Qt, and Exiv2 rewrites them wherever EXIF tags are needed.
 */
#include "import/CameraDownload.h"
#include "platform/export/ProfileChunks.h"
#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/import/FakeCameras.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace kelvara;

namespace {

// Encodes an image into an in-memory byte array in the named Qt format, so no temporary file is
// needed to get camera bytes.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Builds a 40×30 gradient. Red rises by 6 per column (0 to 234), green by 8 per row (0 to 232) and
// blue stays at 128, so every pixel has its own colour and a shifted or altered pixel shows up in
// the byte and image comparisons below.
QImage pattern()
{
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, 128));
    return image;
}

// Opens the JPEG bytes in Exiv2's memory io and sets each given tag, overwriting any value already
// there. It writes the metadata back into that same io and returns the whole rewritten buffer, so
// the result is a complete JPEG carrying the tags.
QByteArray withExif(const QByteArray& jpeg, const std::map<std::string, std::string>& tags)
{
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    image->readMetadata();
    for (const auto& [key, value] : tags)
        image->exifData()[key] = value;
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Rewinding and reading the io's full size returns the entire rewritten file, not whatever
    // follows the current position.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(data.pData_), data.size_);
}

// A missing or unreadable file gives an empty array, so a byte comparison fails instead of the
// test stopping.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own dest folder under the temporary home and one FakeCameraState that all of
// its download calls share.
class CameraDownloadTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        dest = home.file(QStringLiteral("dest"));
        ASSERT_TRUE(QDir().mkpath(dest));
    }

    // Stores the file at the camera root, then describes it as an image/jpeg item of its exact
    // size, whatever the bytes really are. The reference uses camera 0 and folder "/", which
    // matches where addFile put "/name", because keyOf splits that into "/" and name.
    DownloadResult download(const QByteArray& name, const QByteArray& bytes, int options, qint64 mtime = 0)
    {
        state->addFile("/" + name, bytes, QStringLiteral("image/jpeg"), mtime);
        test::FakeCameras cameras(state);
        const CameraItem item{name, false, QStringLiteral("image/jpeg"), bytes.size(), mtime};
        return downloadPicture(cameras, CameraFileRef{0, "/", item}, dest, options);
    }

    // Shared by every download call in a test, so files added by earlier calls stay on the fake
    // camera.
    std::shared_ptr<test::FakeCameraState> state = std::make_shared<test::FakeCameraState>();
    QString dest;
};

} // namespace

// Path separators become underscores, so "../evil.jpg" stays a single name, ".._evil.jpg". Names
// that are empty, "/" or only dots gain an underscore, a NUL byte is replaced, and a byte that is
// not valid UTF-8 comes out replaced rather than kept.
TEST(CameraNames, EachCameraNameBecomesOneHarmlessFileName)
{
    const struct {
        QByteArray camera;
        const char* local;
    } cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"../evil.jpg", ".._evil.jpg"},
        {"a/b.jpg", "a_b.jpg"},
        {"/", "_"},
        {".", "_."},
        {"..", "_.."},
        {"", "_"},
        {QByteArray("nul\0.jpg", 8), "nul_.jpg"},
        {"\xff.jpg", "\xEF\xBF\xBD.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localFileName(c.camera), QString::fromUtf8(c.local)) << c.camera.constData();

    // A 300-character stem is shortened so the UTF-8 name fits in 200 bytes, and the cut keeps the
    // end of the name, extension included.
    const QString longName = localFileName(QByteArray(300, 'x') + ".jpeg");
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_TRUE(longName.endsWith(QLatin1String("x.jpeg")));
}

// A known image MIME type decides, raw types included. A video type rejects even a ".jpg" name. An
// empty or octet-stream type falls back to the extension, so ".nef" and ".png" count and ".txt"
// does not. The folder case does not count.
TEST(CameraNames, PicturesAreImageTypesRawIncludedAndUnknownTypesGoByName)
{
    const struct {
        const char* name;
        const char* mime;
        bool folder;
        bool picture;
    } cases[] = {
        {"a.jpg", "image/jpeg", false, true},      {"a.cr2", "image/x-canon-cr2", false, true},
        {"a.raw", "image/x-raw", false, true},     {"a.mov", "video/quicktime", false, false},
        {"a.jpg", "video/mp4", false, false},      {"a.nef", "", false, true},
        {"a.png", "application/octet-stream", false, true}, {"a.txt", "", false, false},
        {"DCIM", "", true, false},
    };
    for (const auto& c : cases) {
        const CameraItem item{c.name, c.folder, QString::fromLatin1(c.mime), 10, 0};
        EXPECT_EQ(isCameraPicture(item), c.picture) << c.name << " " << c.mime;
    }
}

// With both tags present, DateTimeOriginal wins over Image.DateTime. The expected time is built as
// a local QDateTime because the EXIF text carries no zone.
TEST_F(CameraDownloadTest, TheFileTakesThePicturesDateElseTheCamerasTime)
{
    const QByteArray tagged = withExif(encoded(pattern(), "JPG"), {{"Exif.Photo.DateTimeOriginal", "2021:03:04 05:06:07"},
                                                                   {"Exif.Image.DateTime", "2022:01:01 00:00:00"}});
    const DownloadResult a = download("tagged.jpg", tagged, DownloadOption::PictureDate, 1600000000);
    ASSERT_EQ(a.outcome, DownloadResult::Written);
    EXPECT_EQ(QFileInfo(a.path).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));

    // Without EXIF dates, the camera's own time of 1600000000 seconds since the epoch becomes the
    // file's time.
    const DownloadResult b = download("plain.jpg", encoded(pattern(), "JPG"), DownloadOption::PictureDate, 1600000000);
    ASSERT_EQ(b.outcome, DownloadResult::Written);
    EXPECT_EQ(QFileInfo(b.path).lastModified().toSecsSinceEpoch(), 1600000000);
}

TEST_F(CameraDownloadTest, TheCameraDataBecomesTheFilesComment)
{
    const QByteArray tagged =
        withExif(encoded(pattern(), "JPG"), {{"Exif.Image.Make", "KelCam"}, {"Exif.Image.Model", "K1"}});
    const DownloadResult result = download("c.jpg", tagged, DownloadOption::MetadataComment);
    ASSERT_EQ(result.outcome, DownloadResult::Written);
    char value[256] = {};
    // The zeroed 256-byte buffer is large enough for this comment, and the returned size, not a
    // terminator, bounds the text read back.
    const ssize_t size = ::getxattr(QFile::encodeName(result.path).constData(), "user.xdg.comment", value, sizeof value);
    if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "this file system keeps no extended attributes";
    ASSERT_GT(size, 0);
    EXPECT_EQ(QString::fromUtf8(value, int(size)), QStringLiteral("Make: KelCam\nModel: K1"));
}

// Thumbnail and PictureDate are combined so that the cache lookup, made after the download has set
// the file's time, must still find the 128×128 thumbnail.
TEST_F(CameraDownloadTest, TheThumbnailIsWrittenForTheFilesFinalTime)
{
    const DownloadResult result = download("t.jpg", encoded(pattern(), "JPG"),
                                           DownloadOption::Thumbnail | DownloadOption::PictureDate, 1600000000);
    ASSERT_EQ(result.outcome, DownloadResult::Written);
    EXPECT_EQ(result.thumb.size(), QSize(128, 128));
    EXPECT_TRUE(ThumbnailCache::has(result.path));

    // Bytes that begin like a JPEG but hold no picture are still written. Only the thumbnail comes
    // back null, so a thumbnail failure does not fail the download.
    const DownloadResult damaged = download("d.jpg", "\xFF\xD8 not really", DownloadOption::Thumbnail);
    ASSERT_EQ(damaged.outcome, DownloadResult::Written);
    EXPECT_TRUE(damaged.thumb.isNull());
}

// A JPEG without a profile gets one, and the decoded pixels must match the input exactly once the
// profile is set aside.
TEST_F(CameraDownloadTest, AProfileGoesOnlyIntoAJpegWithoutOneAndThePixelsStay)
{
    const QByteArray bare = encoded(pattern(), "JPG");
    const DownloadResult embedded = download("bare.jpg", bare, DownloadOption::EmbedProfile);
    const QByteArray written = fileBytes(embedded.path);
    EXPECT_TRUE(ProfileChunks::jpegHasIccProfile(written));
    QImage before, after;
    ASSERT_TRUE(before.loadFromData(bare, "JPG"));
    ASSERT_TRUE(after.loadFromData(written, "JPG"));
    EXPECT_TRUE(after.colorSpace().isValid());
    after.setColorSpace(QColorSpace()); // the same pixels, now with a profile that says what they mean
    EXPECT_EQ(after.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));

    // A JPEG that already carries a Display P3 profile is written back byte for byte, and so is a
    // PNG, even though the embed option is set.
    QImage tagged = pattern();
    tagged.setColorSpace(QColorSpace::DisplayP3);
    const QByteArray ownProfile = encoded(tagged, "JPG");
    ASSERT_TRUE(ProfileChunks::jpegHasIccProfile(ownProfile));
    EXPECT_EQ(fileBytes(download("own.jpg", ownProfile, DownloadOption::EmbedProfile).path), ownProfile);
    const QByteArray png = encoded(pattern(), "PNG");
    EXPECT_EQ(fileBytes(download("p.png", png, DownloadOption::EmbedProfile).path), png);
}

// The profile put in is the one the camera's EXIF names: Adobe RGB for ColorSpace
// "uncalibrated" with InteropIndex "R03", none for an uncalibrated space it cannot name.
TEST_F(CameraDownloadTest, TheEmbeddedProfileIsTheOneTheCamerasExifNames)
{
    // An empty expected profile means the written file must carry none. ColorSpace 1 maps to the
    // built-in sRGB profile, and 65535 with "R03" maps to the built-in Adobe RGB profile.
    const struct {
        const char* name;
        std::map<std::string, std::string> exif;
        QByteArray profile;
    } rows[] = {
        {"srgb.jpg", {{"Exif.Photo.ColorSpace", "1"}}, ColorProfile::builtInSrgb().bytes()},
        {"adobe.jpg", {{"Exif.Photo.ColorSpace", "65535"}, {"Exif.Iop.InteroperabilityIndex", "R03"}},
         ColorProfile::builtInAdobeRgb().bytes()},
        {"unknown.jpg", {{"Exif.Photo.ColorSpace", "65535"}}, QByteArray()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray camera = withExif(encoded(pattern(), "JPG"), row.exif);
        const DownloadResult result = download(row.name, camera, DownloadOption::EmbedProfile);
        ASSERT_EQ(result.outcome, DownloadResult::Written);
        EXPECT_EQ(MetadataReader::read(result.path).iccProfile, row.profile);
    }
}

// A grey or ink JPEG gets no RGB profile, whatever its EXIF says: readers refuse a profile of
// another colour model than the picture's.
TEST_F(CameraDownloadTest, GreyAndInkJpegsGetNoProfileOfAnotherModel)
{
    // A grey JPEG and an ink JPEG each go through both ColorSpace values with "R03". Every
    // download name is prefixed with the space value, so each one is a distinct camera file.
    QImage grey(40, 32, QImage::Format_Grayscale8);
    grey.fill(120);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"grey.jpg", encoded(grey, "JPG")},
        {"inks.jpg", test::inkJpegBytes(32, 32, QByteArray(), true)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* space : {"1", "65535"}) {
            const QByteArray camera = withExif(row.bytes, {{"Exif.Photo.ColorSpace", space},
                                                           {"Exif.Iop.InteroperabilityIndex", "R03"}});
            // The input must lack a profile here, so the byte-equality check after the download
            // proves that nothing was added.
            ASSERT_FALSE(ProfileChunks::jpegHasIccProfile(camera));
            const DownloadResult result =
                download(QByteArray(space) + "-" + row.name, camera, DownloadOption::EmbedProfile);
            ASSERT_EQ(result.outcome, DownloadResult::Written);
            EXPECT_EQ(fileBytes(result.path), camera) << space;
        }
    }
    // A profile of the picture's own model is still put in where one is asked for.
    const QByteArray greyProfile = test::linearGreyProfileBytes();
    // jpegWithIccProfile yields nothing when the profile's model differs from the picture's. A
    // grey profile is accepted for a grey picture and read back unchanged from disk.
    const auto tagged = ProfileChunks::jpegWithIccProfile(rows[0].bytes, greyProfile);
    ASSERT_TRUE(tagged);
    const QString taggedPath = home.file(QStringLiteral("tagged.jpg"));
    ASSERT_TRUE(test::writeFile(taggedPath, *tagged));
    EXPECT_EQ(MetadataReader::read(taggedPath).iccProfile, greyProfile);
    // sRGB is refused for both the grey and the ink picture, while a CMYK profile is accepted for
    // the ink picture.
    EXPECT_FALSE(ProfileChunks::jpegWithIccProfile(rows[0].bytes, ColorProfile::builtInSrgb().bytes()));
    EXPECT_FALSE(ProfileChunks::jpegWithIccProfile(rows[1].bytes, ColorProfile::builtInSrgb().bytes()));
    EXPECT_TRUE(ProfileChunks::jpegWithIccProfile(rows[1].bytes, test::cmykProfileBytes()));
}
