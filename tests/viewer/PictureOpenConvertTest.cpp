/*
 * Checks two paths through the program against ImageMagick and LittleCMS. Opening a picture in a
 * format ImageMagick reads must decode its pixels exactly once, as counted by the BlobToImage hook
 * below, and the viewer must still get the profile, depth, codec and size from that one decode.
 * Converting an EXIF-turned ProPhoto TIFF must keep the stored values and the profile in formats
 * that carry one, and must hold pixels converted to sRGB in formats that do not. The counter
 * g_magickDecodes is shared by the hook and the first test, which reads it before and after each
 * open.
 */
#include "tests/viewer/ViewerFixtures.h"

#include "tests/platform/export/ExportTestSupport.h"

#include "platform/pictures/PictureImporter.h"

#include <QImageReader>

#include <exiv2/exiv2.hpp>
#include <magick/MagickCore.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>

// Every decode from memory that ImageMagick makes passes here (a header read takes another
// way), so the number of whole decodes can be counted from outside the program.
namespace {
// Atomic so that increments are not lost whichever thread calls the hook; the tests read it as a
// plain int before and after each open.
std::atomic<int> g_magickDecodes{0};
}

// Has the same name and signature as the library's function, so the dynamic linker binds calls to
// this definition first; it then forwards each call to the next definition of the symbol.
extern "C" Image* BlobToImage(const ImageInfo* info, const void* blob, const size_t length,
                                          ExceptionInfo* exception)
{
    using Next = Image* (*)(const ImageInfo*, const void*, size_t, ExceptionInfo*);
    // Looked up once, on the first call; RTLD_NEXT skips this definition, so the lookup finds
    // ImageMagick's own.
    static const auto next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "BlobToImage"));
    // A ping reads only the header, so only calls with ping off are counted; a null info is
    // forwarded without being counted.
    if (info && info->ping == MagickFalse)
        ++g_magickDecodes;
    return next(info, blob, length, exception);
}

using namespace kelvara;
using namespace kelvara::test;

namespace {

class PictureOpenConvertTest : public ViewerTest {};

// ProPhoto RGB (ROMM primaries, D50, gamma 1.8): its stored values look dull and wrong when
// read as sRGB.
QByteArray proPhotoProfileBytes()
{
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    // The same curve serves all three channels; the profile keeps its own copy of the curves, so
    // the curve is freed once, after saving.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const QByteArray bytes = savedProfile(cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// What LittleCMS makes of the pixels when it converts them from the profile to sRGB.
QImage inSrgb(const QImage& picture, const QByteArray& profile)
{
    // On little-endian machines RGB32 lies in memory as B, G, R, X bytes, which is why the
    // transform below uses TYPE_BGRA_8 on every scan line.
    QImage result = picture.convertToFormat(QImage::Format_RGB32);
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    // The same layout in and out lets cmsDoTransform write each line back over the line it reads.
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    for (int y = 0; y < result.height(); ++y)
        cmsDoTransform(transform, result.scanLine(y), result.scanLine(y), cmsUInt32Number(result.width()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return result;
}

// A TIFF with an embedded profile whose EXIF says Make "Kelvara Test" and Orientation 6.
QString writeExifTiff(const QString& path, const QImage& picture, const QByteArray& profile)
{
    writePicture(path, picture, profile);
    // Exiv2 opens the file that writePicture just wrote and adds the two tags to whatever EXIF it
    // already holds; writeMetadata rewrites the file in place.
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData& data = image->exifData();
    data["Exif.Image.Make"] = "Kelvara Test";
    // Stored as uint16_t, so Exiv2 writes a SHORT; 6 means the stored picture must be turned a
    // quarter clockwise to stand upright.
    data["Exif.Image.Orientation"] = uint16_t(6);
    image->writeMetadata();
    return path;
}

// Root mean square difference over the red, green and blue bytes, with alpha ignored; pictures of
// different sizes get 1e9, so every threshold check fails for them.
double rmse(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Shifts of 0, 8 and 16 pick blue, green and red out of a QRgb and skip the alpha held
            // at 24.
            for (int shift : {0, 8, 16}) {
                const double d = double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF);
                sum += d * d;
            }
        }
    }
    // Divides by three samples per pixel: two 1 x 1 pictures that differ by 3 in each channel give
    // sqrt(27 / 3) = 3.
    return std::sqrt(sum / (3.0 * a.width() * a.height()));
}

} // namespace

// For each format ImageMagick reads, one open must make exactly one full decode, and the importer
// that decoded must still supply all the picture's information.
TEST_F(PictureOpenConvertTest, OpeningAnImageMagickPictureDecodesItOnce)
{
    const QByteArray profile = makeIccProfile(true);
    struct Row {
        const char* name;
        bool keepsProfile; // what ImageMagick gives back of an embedded profile
    };
    const Row rows[] = {{"photo.jp2", true}, {"photo.psd", true}, {"photo.tga", false},
                        {"photo.sgi", false}, {"photo.pct", true}};
    for (const Row& row : rows) {
        const QString file = writePicture(home.file(QString::fromLatin1(row.name)), patternPicture(48, 32), profile);
        // Read before the open, so the difference counts only this open's full decodes; header
        // reads by ping are not counted.
        const int before = g_magickDecodes;
        ASSERT_TRUE(program->OpenImage(file)) << row.name;
        EXPECT_EQ(g_magickDecodes - before, 1) << row.name;
        // The newest viewer is the last one in the list of open viewers.
        prevWin* viewer = globals::openPrevWins.last();
        ASSERT_NE(viewer, nullptr) << row.name;
        // The information still comes whole, from the importer that decoded.
        EXPECT_EQ(viewer->HasProfile, row.keepsProfile) << row.name;
        // A format that drops the profile must leave the field empty, so nothing from an earlier
        // row lingers there.
        EXPECT_EQ(viewer->info.ColorSyncProfile, row.keepsProfile ? profile : QByteArray()) << row.name;
        EXPECT_GT(viewer->info.depth, 0) << row.name;
        EXPECT_FALSE(viewer->info.codec.isEmpty()) << row.name;
        EXPECT_EQ(viewer->rpict.size(), QSize(48, 32)) << row.name;
    }
    EXPECT_TRUE(ui.messages.empty());
}

// A ProPhoto picture is converted to formats with and without profile support; the colours must
// look the same either way.
TEST_F(PictureOpenConvertTest, ConvertImageKeepsTheColoursOfAProPhotoPicture)
{
    const QByteArray proPhoto = proPhotoProfileBytes();
    // Stored 40 x 30 and turned a quarter by its EXIF: upright it is 30 x 40.
    const QString source =
        writeExifTiff(home.file(QStringLiteral("prophoto.tif")), patternPicture(40, 30), proPhoto);
    // PictureImporter applies the EXIF orientation, which is why the stored 40 x 30 comes back 30
    // x 40.
    const QImage stored = PictureImporter(source).makePicture();
    ASSERT_EQ(stored.size(), QSize(30, 40));
    const QImage reference = inSrgb(stored, proPhoto);
    // If the ProPhoto values read as sRGB were already close to the converted ones, the sRGB check
    // below could not tell a converted file from an unconverted one.
    ASSERT_GT(rmse(stored, reference), 10.0) << "the fixture must show a wrong conversion";

    struct Row {
        const char* name;
        const char* coder; // ImageMagick's, or none for Qt's reader
        bool keepsProfile;
        bool keepsExif;
    };
    const Row rows[] = {
        {"out.png", nullptr, true, true},
        {"out.tif", nullptr, true, true},
        {"out.tga", "TGA", false, false},
        {"out.sgi", "SGI", false, false},
    };
    for (const Row& row : rows) {
        const QString written = home.file(QString::fromLatin1(row.name));
        // The file dialog's answer is queued so that ConvertImage writes to this path; the
        // extension picks the format.
        ui.fileAnswers = {written};
        ASSERT_TRUE(program->ConvertImage(source)) << row.name;
        // Formats that Qt cannot read back go through ImageMagick, with the coder named.
        const QImage pixels = row.coder ? readWithMagick(written, row.coder) : readWithQt(written);
        ASSERT_EQ(pixels.size(), QSize(30, 40)) << row.name;
        if (row.keepsProfile) {
            EXPECT_EQ(iccProfileInFile(written), proPhoto) << row.name;
            EXPECT_EQ(largestChannelDifference(pixels, stored), 0) << row.name << ": the values stay as stored";
        } else {
            // Within 0.5 RMSE of LittleCMS's own conversion, so the pixels may differ from it by
            // rounding only.
            EXPECT_LT(rmse(pixels, reference), 0.5) << row.name << ": converted to sRGB";
        }
        const auto exif = exifFactsOf(written);
        ASSERT_EQ(exif.has_value(), row.keepsExif) << row.name;
        if (exif) {
            EXPECT_EQ(exif->make, QStringLiteral("Kelvara Test")) << row.name;
            // The pixels were written upright, so the orientation is reset to 1, the pixel
            // dimensions are the upright 30 x 40, and no thumbnail is carried over.
            EXPECT_EQ(exif->orientation, 1) << row.name;
            EXPECT_EQ(exif->pixelX, 30) << row.name;
            EXPECT_EQ(exif->pixelY, 40) << row.name;
            EXPECT_FALSE(exif->thumbnail) << row.name;
        }
    }
    EXPECT_TRUE(ui.messages.empty());
}
