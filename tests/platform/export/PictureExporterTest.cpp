#include "platform/export/MacPaintWriter.h"
#include "platform/export/PictureExporter.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/TempHome.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

struct FormatCase {
    ExportFormat format;
    qsizetype magicAt;
    QByteArray magic;
    const char* magickCoder; // read back through ImageMagick; none: through Qt
    const char* netpbmTool;  // the independent reader, none where netpbm has no reader
    bool lossless;
};

const FormatCase formatCases[] = {
    {ExportFormat::Jpeg, 0, QByteArray("\xFF\xD8\xFF", 3), nullptr, "jpegtopnm", false},
    {ExportFormat::Jpeg2000, 0, QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12), "JP2", "jpeg2ktopam", true},
    {ExportFormat::Tiff, 0, QByteArray("II*\0", 4), nullptr, "tifftopnm", true},
    {ExportFormat::Photoshop, 0, QByteArray("8BPS"), "PSD", nullptr, true},
    {ExportFormat::WindowsBmp, 0, QByteArray("BM"), nullptr, "bmptopnm", true},
    {ExportFormat::ApplePict, 522, QByteArray("\x00\x11\x02\xFF", 4), "PICT", nullptr, true},
    {ExportFormat::SiliconGraphics, 0, QByteArray("\x01\xDA", 2), "SGI", "sgitopnm", true},
    {ExportFormat::MayaIff, 0, QByteArray("FOR4"), nullptr, nullptr, true},
    {ExportFormat::Png, 0, QByteArray("\x89PNG\r\n\x1A\n"), nullptr, "pngtopam", true},
    {ExportFormat::Targa, 2, QByteArray("\x02"), "TGA", "tgatoppm", true},
};

QString nameFor(ExportFormat format)
{
    return QStringLiteral("picture.") + QLatin1String(exportFormatRow(format).extension);
}

// Writes `picture` in `format` with the options given and answers the file's path.
QString writePicture(const TempHome& home, ExportFormat format, const QImage& picture,
                     const ExportOptions& options = {}, const QString& name = {})
{
    PictureExporter exporter;
    EXPECT_TRUE(exporter.OpenExporter(QLatin1String(exportFormatRow(format).type)));
    exporter.setInputPicture(picture);
    const QString path = home.file(name.isEmpty() ? nameFor(format) : name);
    exporter.setOutputFile(path, ExistingFile::Replace);
    if (!options.iccProfile.isEmpty())
        exporter.setColorSyncProfileData(options.iccProfile);
    if (!options.exif.isEmpty()) {
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(options.exif);
    }
    if (options.horizontalResolution > 0)
        exporter.SetResolution(options.horizontalResolution, options.verticalResolution);
    exporter.setDepth(options.depth);
    exporter.setCompressionQuality(options.quality);
    EXPECT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
    return path;
}

QImage readBack(const FormatCase& row, const QString& path)
{
    return row.magickCoder ? readWithMagick(path, row.magickCoder) : readWithQt(path);
}

} // namespace

class ExportRoundTrip : public TempHomeTest {};

TEST_F(ExportRoundTrip, EveryFormatWritesItsMagicAndReadsBack)
{
    const QImage picture = patternPicture(70, 67); // spans several 64-pixel tiles
    const QImage smooth = gradientPicture(70, 67);
    for (const FormatCase& row : formatCases) {
        SCOPED_TRACE(exportFormatRow(row.format).menuText);
        const QImage& source = row.lossless ? picture : smooth;
        const QString path = writePicture(home, row.format, source);
        const QByteArray bytes = fileBytes(path);
        ASSERT_GT(bytes.size(), row.magicAt + row.magic.size());
        EXPECT_EQ(bytes.mid(row.magicAt, row.magic.size()).toHex(), row.magic.toHex());

        if (row.format != ExportFormat::MayaIff) {
            const QImage back = readBack(row, path);
            ASSERT_FALSE(back.isNull());
            EXPECT_LE(largestChannelDifference(back, source), row.lossless ? 0 : 8);
        }
        if (row.netpbmTool) {
            bool missing = false;
            const QImage independent = readWithNetpbm(QLatin1String(row.netpbmTool), path, &missing);
            ASSERT_FALSE(missing) << row.netpbmTool << " is not installed (scripts/install-deps)";
            ASSERT_FALSE(independent.isNull()) << row.netpbmTool;
            EXPECT_LE(largestChannelDifference(independent, source), row.lossless ? 0 : 8);
        }
    }
}

namespace {

const char* metadataCoder(ExportFormat format)
{
    for (const FormatCase& row : formatCases)
        if (row.format == format)
            return row.magickCoder;
    return nullptr;
}

int resolutionOf(ExportFormat format, const QString& path)
{
    if (const char* coder = metadataCoder(format))
        return qRound(resolutionWithMagick(path, coder));
    return qRound(readWithQt(path).dotsPerMeterX() * 0.0254);
}

// Exiv2 reads no profile from PICT or Photoshop files; ImageMagick, their reader, does.
QByteArray profileOf(ExportFormat format, const QString& path)
{
    if (format == ExportFormat::ApplePict || format == ExportFormat::Photoshop)
        return iccProfileWithMagick(path, metadataCoder(format));
    return iccProfileInFile(path);
}

} // namespace

TEST_F(ExportRoundTrip, ResolutionProfileAndExifSurviveWhereTheFormatHoldsThem)
{
    const QImage picture = patternPicture(70, 67);
    const QByteArray profile = makeIccProfile();
    ASSERT_FALSE(profile.isEmpty());
    ExportOptions options;
    options.horizontalResolution = options.verticalResolution = 300;
    options.iccProfile = profile;
    options.exif = makeExifBlock();

    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        const ExportCapabilities can = exportCapabilities(row.format);
        const QString path = writePicture(home, row.format, picture, options);
        if (can.resolution) {
            EXPECT_EQ(resolutionOf(row.format, path), 300);
        }
        if (can.iccProfile) {
            EXPECT_EQ(profileOf(row.format, path).toHex(), profile.toHex());
            // The decoder of each format must see it too, not only a metadata library.
            const char* coder = metadataCoder(row.format);
            if (coder) {
                EXPECT_EQ(iccProfileWithMagick(path, coder).toHex(), profile.toHex()) << coder;
            } else {
                EXPECT_EQ(readWithQt(path).colorSpace().iccProfile().toHex(), profile.toHex());
            }
        }
        if (can.exif) {
            const auto exif = exifFactsOf(path);
            ASSERT_TRUE(exif);
            EXPECT_EQ(exif->make, QStringLiteral("Kelvara Test"));
            EXPECT_EQ(exif->orientation, 1);
            EXPECT_EQ(exif->pixelX, 70);
            EXPECT_EQ(exif->pixelY, 67);
            EXPECT_FALSE(exif->thumbnail);
        }
        // The pixels are untouched by the metadata.
        for (const FormatCase& round : formatCases) {
            if (round.format == row.format && round.lossless && row.format != ExportFormat::MayaIff) {
                EXPECT_EQ(largestChannelDifference(readBack(round, path), picture), 0);
            }
        }
    }
}

TEST_F(ExportRoundTrip, NoProfileOrExifIsWrittenWhenNoneWasGiven)
{
    // A picture that carries a colour space of its own must not bring it along either.
    QImage picture = patternPicture(20, 10);
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        const QString path = writePicture(home, row.format, picture);
        const ExportCapabilities can = exportCapabilities(row.format);
        if (can.iccProfile) {
            EXPECT_TRUE(profileOf(row.format, path).isEmpty());
        }
        if (can.exif) {
            EXPECT_FALSE(exifFactsOf(path));
        }
    }
}

TEST_F(ExportRoundTrip, ResolutionsKeepTheirWholeNumber)
{
    // Qt keeps dots per metre; cutting instead of rounding turns 300 into 299.
    for (double dpi : {72.0, 96.0, 300.0, 350.0, 1200.0}) {
        for (ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff,
                                    ExportFormat::WindowsBmp, ExportFormat::Photoshop}) {
            ExportOptions options;
            options.horizontalResolution = options.verticalResolution = dpi;
            const QString path = writePicture(home, format, patternPicture(8, 8), options);
            EXPECT_EQ(resolutionOf(format, path), int(dpi)) << exportFormatRow(format).menuText;
        }
    }
}
