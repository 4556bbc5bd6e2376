#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/InkPictures.h"
#include "platform/pictures/MagickCodec.h"
#include "platform/pictures/PictureImporter.h"

#include "tests/platform/pictures/PictureFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace kelvara;
using namespace kelvara::test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

int largestDifference(const QImage& one, const QImage& other)
{
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            largest = std::max({largest, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                qAbs(qBlue(a) - qBlue(b))});
        }
    }
    return largest;
}

// The middle of each quadrant, where JPEG and scaling keep the flat colour.
QList<QRgb> quadrantColours(const QImage& picture)
{
    QList<QRgb> colours;
    for (const int quadrant : {0, 1, 2, 3}) {
        const int x = (quadrant % 2 * 2 + 1) * picture.width() / 4;
        const int y = (quadrant / 2 * 2 + 1) * picture.height() / 4;
        colours.append(picture.pixel(x, y));
    }
    return colours;
}

int largestDifference(const QList<QRgb>& one, const QList<QRgb>& other)
{
    int largest = 0;
    for (qsizetype i = 0; i < one.size(); ++i) {
        largest = std::max({largest, qAbs(qRed(one[i]) - qRed(other[i])), qAbs(qGreen(one[i]) - qGreen(other[i])),
                            qAbs(qBlue(one[i]) - qBlue(other[i]))});
    }
    return largest;
}

// What a program that multiplies the inks' complements shows.
QRgb naiveInks(const unsigned char inks[4])
{
    const int paper = 255 - inks[3];
    return qRgb((255 - inks[0]) * paper / 255, (255 - inks[1]) * paper / 255, (255 - inks[2]) * paper / 255);
}

// What a picture's colours come to laid on white where the last quadrant is `alpha` opaque.
QImage laidOnWhite(const QImage& picture, int alpha)
{
    QImage laid = picture;
    for (int y = laid.height() / 2; y < laid.height(); ++y) {
        for (int x = laid.width() / 2; x < laid.width(); ++x) {
            const QRgb c = laid.pixel(x, y);
            const auto on = [alpha](int channel) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; };
            laid.setPixel(x, y, qRgb(on(qRed(c)), on(qGreen(c)), on(qBlue(c))));
        }
    }
    return laid;
}

} // namespace

// Ink and grey pictures are shown in the colours LittleCMS gives their samples through the
// file's own profile (or the usual default of their model), whole and reduced as for a
// thumbnail or a screen. Files that LittleCMS's test side cannot read itself (ImageMagick's,
// TIFFs laid out otherwise) hold the very samples and profile of a plain TIFF, whose colours
// are the expected ones.
TEST(InkAndGreyColours, DecodedAsLittleCmsMakesThemFromTheFile)
{
    const QByteArray press = cmykProfileBytes();
    ASSERT_TRUE(ColorProfile::fromBytes(press).isCmyk());
    const QByteArray lStar = readFile(QStringLiteral("/usr/share/color/icc/Gray-CIE_L.icc"));
    ASSERT_TRUE(ColorProfile::fromBytes(lStar).isGrey()) << "Gray-CIE_L.icc of icc-profiles-free";
    const QByteArray linear = linearGreyProfileBytes();
    const QByteArray plainInks = plainInkProfileBytes();
    ASSERT_TRUE(ColorProfile::fromBytes(plainInks).isCmyk());
    const QByteArray plainPress = inkTiffBytes(kWidth, kHeight, press);
    const QByteArray plainOwn = inkTiffBytes(kWidth, kHeight, plainInks);
    const QByteArray plainNone = inkTiffBytes(kWidth, kHeight, {});
    const QByteArray plainLStar = greyTiffBytes(kWidth, kHeight, lStar);
    const struct {
        const char* name;
        QByteArray bytes;
        bool inks;
        QByteArray sameAs = {}; // a plain file of the same samples and profile; none: the file itself
        bool alpha = false;     // the last quadrant at kQuadrantAlpha
        bool plainProfile = false; // holds plainInkProfileBytes(), not the press profile
    } rows[] = {
        {"press.jpg", inkJpegBytes(kWidth, kHeight, press, false), true},
        {"press-adobe-inverted.jpg", inkJpegBytes(kWidth, kHeight, press, true), true},
        {"no-profile-adobe-inverted.jpg", inkJpegBytes(kWidth, kHeight, {}, true), true},
        {"press.tif", plainPress, true},
        {"press-lzw.tif", inkTiffBytes(kWidth, kHeight, press, true), true},
        {"no-profile.tif", plainNone, true},
        {"press-tiled.tif", inkTiffBytes(kWidth, kHeight, press, InkTiffLayout{.tiled = true}), true,
         plainPress},
        {"press-planar-lzw.tif", inkTiffBytes(kWidth, kHeight, press, InkTiffLayout{.planar = true, .lzw = true}), true,
         plainPress},
        {"press-16-bit.tif", inkTiffBytes(kWidth, kHeight, press, InkTiffLayout{.deep = true}), true,
         plainPress},
        {"press-alpha.tif", inkTiffBytes(kWidth, kHeight, press, InkTiffLayout{.alpha = true}), true,
         plainPress, true},
        {"no-profile-tiled-planar-16-bit-alpha.tif",
         inkTiffBytes(kWidth, kHeight, {},
                      InkTiffLayout{.tiled = true, .planar = true, .deep = true, .alpha = true, .lzw = true}),
         true, plainNone, true},
        {"press.psd", inkMagickBytes(kWidth, kHeight, "PSD", press), true, plainPress},
        {"press-16-bit.psd", inkMagickBytes(kWidth, kHeight, "PSD", press, 16), true, plainPress},
        {"own-profile.psd", inkMagickBytes(kWidth, kHeight, "PSD", plainInks), true, plainOwn, false, true},
        {"own-profile.tif", plainOwn, true, {}, false, true},
        {"own-profile-tiled-16-bit.tif",
         inkTiffBytes(kWidth, kHeight, plainInks, InkTiffLayout{.tiled = true, .deep = true}),
         true, plainOwn, false, true},
        {"l-star.jpg", greyJpegBytes(kWidth, kHeight, lStar), false},
        {"linear.jpg", greyJpegBytes(kWidth, kHeight, linear), false},
        {"linear.tif", greyTiffBytes(kWidth, kHeight, linear), false},
        {"no-profile.jpg", greyJpegBytes(kWidth, kHeight, {}), false},
        {"l-star.psd", greyMagickBytes(kWidth, kHeight, "PSD", lStar), false, plainLStar},
        {"l-star-16-bit.psd", greyMagickBytes(kWidth, kHeight, "PSD", lStar, 16), false, plainLStar},
    };
    QTemporaryDir dir;
    const QString pressPath = dir.filePath(QStringLiteral("press-colours.tif"));
    ASSERT_TRUE(writeFile(pressPath, plainPress));
    const QImage pressColours = littleCmsColours(pressPath);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QLatin1String(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        QImage expected;
        if (row.sameAs.isEmpty()) {
            expected = littleCmsColours(path);
        } else {
            const QString plain = dir.filePath(QStringLiteral("plain.tif"));
            ASSERT_TRUE(writeFile(plain, row.sameAs));
            expected = littleCmsColours(plain);
        }
        ASSERT_EQ(expected.size(), QSize(kWidth, kHeight));
        if (row.alpha)
            expected = laidOnWhite(expected, kQuadrantAlpha);
        if (row.plainProfile) {
            // The fixture shows the fault: the press profile that stands in for none is far off.
            EXPECT_GT(largestDifference(quadrantColours(pressColours), quadrantColours(expected)), 20);
        } else if (row.inks) {
            // The fixture shows the fault: no simple arithmetic on the inks comes near.
            EXPECT_GT(largestDifference({naiveInks(kQuadrantInks[0])}, {quadrantColours(expected)[0]}), 20);
        }

        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        const QImage whole = importer.makePicture();
        EXPECT_EQ(whole.size(), expected.size());
        if (whole.size() != expected.size())
            continue; // the other rows still tell what they find
        EXPECT_LE(largestDifference(whole, expected), 1);
        for (const QSize box : {QSize(32, 24), QSize(16, 12)}) {
            const QImage reduced = importer.makeScaledPicture(box);
            ASSERT_EQ(reduced.size(), box);
            EXPECT_LE(largestDifference(quadrantColours(reduced), quadrantColours(expected)), 2) << box.width();
        }
        importer.setReportsProgress(true);
        EXPECT_LE(largestDifference(importer.makePicture(), expected), 1);
    }
}

// Inks stored inverted behind Adobe's segment and inks stored plainly are the same colours.
TEST(InkAndGreyColours, AdobeInvertedInksAreTheSameColoursAsPlainOnes)
{
    QTemporaryDir dir;
    QList<QRgb> shown[2];
    for (const bool adobe : {false, true}) {
        const QString path = dir.filePath(adobe ? QStringLiteral("adobe.jpg") : QStringLiteral("plain.jpg"));
        ASSERT_TRUE(writeFile(path, inkJpegBytes(kWidth, kHeight, cmykProfileBytes(), adobe)));
        shown[adobe] = quadrantColours(PictureImporter(path).makePicture());
    }
    EXPECT_LE(largestDifference(shown[0], shown[1]), 2);
}

// An ink picture turned by its orientation tag still comes upright.
TEST(InkAndGreyColours, TurnedInkPicturesComeUpright)
{
    const QByteArray press = cmykProfileBytes();
    const QByteArray plain = inkTiffBytes(kWidth, kHeight, press);
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray sameAs; // a plain file of the same samples and profile; none: the file itself
    } rows[] = {
        {"turned.jpg", inkJpegBytes(kWidth, kHeight, press, true), {}},
        {"turned.tif", plain, {}},
        {"turned-tiled-16-bit.tif", inkTiffBytes(kWidth, kHeight, press, {.tiled = true, .deep = true}), plain},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QLatin1String(row.name));
        ASSERT_TRUE(writeFile(path, row.sameAs.isEmpty() ? row.bytes : row.sameAs));
        const QList<QRgb> stored = quadrantColours(littleCmsColours(path));
        ASSERT_TRUE(writeFile(path, row.bytes));
        ASSERT_TRUE(addMetadata(path, {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("6")}}));
        PictureImporter importer(path);
        ASSERT_EQ(importer.bounds(), QSize(kHeight, kWidth));
        const QImage upright = importer.makePicture();
        ASSERT_EQ(upright.size(), QSize(kHeight, kWidth));
        // Turned a quarter clockwise: the stored bottom left is now top left.
        const QList<QRgb> shown = quadrantColours(upright);
        EXPECT_LE(largestDifference(shown, {stored[2], stored[0], stored[3], stored[1]}), 2);
    }
}

// Inks in tiles, in planes, of 16 bits or with alpha keep the guards of plain ones: an abort
// gives no picture, and so does a file another program shortens while it is read (read at
// offsets, never mapped, so no signal takes the program down).
TEST(InkAndGreyColours, AnAbortedOrShortenedInkTiffGivesNoPicture)
{
    const struct {
        const char* name;
        InkTiffLayout layout;
    } rows[] = {
        {"strips", InkTiffLayout{}},
        {"tiles in planes, 16-bit with alpha",
         InkTiffLayout{.tiled = true, .planar = true, .deep = true, .alpha = true}},
        {"planes, LZW", InkTiffLayout{.planar = true, .lzw = true}},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QStringLiteral("inks.tif"));
        ASSERT_TRUE(writeFile(path, inkTiffBytes(kWidth, kHeight, {}, row.layout)));
        ASSERT_EQ(InkPictures::readTiff(path, {}).value_or(QImage()).size(), QSize(kWidth, kHeight));

        int reports = 0;
        const auto aborted = InkPictures::readTiff(path, {}, [&](double) { return ++reports == 2; });
        ASSERT_TRUE(aborted.has_value());
        EXPECT_TRUE(aborted->isNull());
        EXPECT_EQ(reports, 2);

        const qint64 whole = QFileInfo(path).size();
        bool shortened = false;
        const auto cut = InkPictures::readTiff(path, {}, [&](double) {
            if (!std::exchange(shortened, true))
                EXPECT_TRUE(QFile::resize(path, whole / 4));
            return false;
        });
        EXPECT_TRUE(shortened);
        ASSERT_TRUE(cut.has_value());
        EXPECT_TRUE(cut->isNull());
        EXPECT_TRUE(PictureImporter(path).makePicture().isNull());
    }
}

// Kept for a writer that holds 16 bits, 16-bit inks and profiled greys stay 16 bits a sample in
// the same colours the 8-bit decode gives (which the tests above hold to LittleCMS), alpha
// with them.
TEST(InkAndGreyColours, SixteenBitInksAndGreysKeptDeepKeepTheirColours)
{
    QTemporaryDir dir;
    const QByteArray press = cmykProfileBytes();
    const QByteArray linear = linearGreyProfileBytes();
    const struct {
        const char* name;
        QByteArray bytes;
        bool alpha;
    } rows[] = {
        {"deep.tif", inkTiffBytes(kWidth, kHeight, press, InkTiffLayout{false, false, true, false, false}), false},
        {"tiled-deep-alpha.tif", inkTiffBytes(kWidth, kHeight, press, InkTiffLayout{true, false, true, true, false}),
         true},
        {"deep.psd", inkMagickBytes(kWidth, kHeight, "PSD", press, 16), false},
        {"grey-deep.psd", greyMagickBytes(kWidth, kHeight, "PSD", linear, 16), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QLatin1String(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        const bool tiff = QFileInfo(path).suffix() == QLatin1String("tif");
        const auto decoded = [&](bool deep) {
            if (tiff)
                return InkPictures::readTiff(path, press, {}, deep).value_or(QImage());
            const auto picture = MagickCodec::decode(row.bytes, "PSD", {}, deep);
            return picture ? picture->image : QImage();
        };
        const QImage shallow = decoded(false);
        const QImage deep = decoded(true);
        ASSERT_FALSE(shallow.isNull());
        // ImageMagick may give a grey file an alpha channel of its own: the 8-bit decode tells.
        EXPECT_TRUE(!row.alpha || shallow.hasAlphaChannel());
        ASSERT_EQ(deep.format(), shallow.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        ASSERT_EQ(deep.size(), shallow.size());
        int largest = 0;
        bool finerThanEightBits = false;
        for (int y = 0; y < deep.height(); ++y) {
            const auto* wide = reinterpret_cast<const QRgba64*>(deep.constScanLine(y));
            for (int x = 0; x < deep.width(); ++x) {
                const QRgb narrow = shallow.pixel(x, y);
                const QRgba64 w = wide[x];
                largest = std::max({largest, qAbs(w.red8() - qRed(narrow)), qAbs(w.green8() - qGreen(narrow)),
                                    qAbs(w.blue8() - qBlue(narrow))});
                finerThanEightBits = finerThanEightBits || w.red() % 257 || w.green() % 257 || w.blue() % 257;
                EXPECT_EQ(w.alpha8(), qAlpha(narrow));
            }
        }
        EXPECT_LE(largest, 1);
        EXPECT_TRUE(finerThanEightBits) << "16-bit samples cut to 8 bits";
    }
}
