/*
 * Checks the export format table and the quality rules around it. For each popup row it checks the
 * menu text, the four-character type code, the extension and whether quality can be chosen. It
 * also checks that the lookups by format, type and extension lead back to the same row.
 * Out-of-range indices and unknown codes must give empty results. The quality helpers must map the
 * 0 to 1024 range onto captions and library values.
 */
#include "platform/formats/ExportFormats.h"

#include <gtest/gtest.h>

using namespace kelvara;

TEST(ExportFormats, RowsByPopupIndex)
{
    struct Row {
        int index;
        const char *menu, *type, *extension;
        bool qualityChosen;
    };
    const Row rows[] = {
        {0, "JPEG", "JPEG", "jpg", true},
        {1, "JPEG 2000", "jp2 ", "jp2", true},
        {2, "TIFF", "TIFF", "tif", false},
        {3, "Photoshop", "8BPS", "psd", false},
        {4, "Windows BMP", "BMPf", "bmp", false},
        {5, "Apple PICT", "PICT", "pct", false},
        {6, "Silicon Graphics SGI", ".SGI", "sgi", false},
        {7, "Maya IFF", "MIFF", "iff", false},
        {8, "PNG", "PNGf", "png", false},
        {9, "Targa", "TPIC", "tga", false},
        {10, "MacPaint", "PNTG", "pntg", false},
    };
    // The row count must equal the table's, so a format added to the table without a row here
    // fails.
    ASSERT_EQ(exportFormatRows().size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(exportFormatMenuText(row.index), QLatin1String(row.menu));
        EXPECT_EQ(exportFormatType(row.index), QLatin1String(row.type));
        EXPECT_EQ(exportFormatType(row.index).size(), 4);
        EXPECT_EQ(exportFormatExtension(row.index), QLatin1String(row.extension));
        const auto format = exportFormatAt(row.index);
        ASSERT_TRUE(format);
        // Index to format and back must give the same index.
        EXPECT_EQ(exportFormatIndex(*format), row.index);
        EXPECT_EQ(exportFormatRow(*format).qualityChosen, row.qualityChosen);
        // Lookups by type and by extension must both find the very format the index gives.
        EXPECT_EQ(exportFormatForType(QLatin1String(row.type)), format);
        EXPECT_EQ(exportFormatForExtension(QLatin1String(row.extension)), format);
        EXPECT_TRUE(exportCodecList().contains(QLatin1String(row.type)));
    }
}

TEST(ExportFormats, UnknownIndexTypeAndExtensionGiveNothing)
{
    // 11 is one past the last row, which is index 10.
    for (int index : {-1, 11, 1000}) {
        EXPECT_FALSE(exportFormatAt(index)) << index;
        EXPECT_TRUE(exportFormatType(index).isEmpty()) << index;
        EXPECT_TRUE(exportFormatExtension(index).isEmpty()) << index;
        EXPECT_TRUE(exportFormatMenuText(index).isEmpty()) << index;
    }
    // The type code is exact: the blank of "jp2 " and the dot of ".SGI" belong to it.
    for (const char* type : {"jp2", "SGI", "jpeg", "", "MIF"})
        EXPECT_FALSE(exportFormatForType(QLatin1String(type))) << type;
    EXPECT_FALSE(exportFormatForExtension(QString()));
    EXPECT_FALSE(exportFormatForExtension(QStringLiteral("txt")));
}

TEST(ExportFormats, ExtensionLookupIgnoresCaseAndDot)
{
    EXPECT_EQ(exportFormatForExtension(QStringLiteral("JPG")), ExportFormat::Jpeg);
    EXPECT_EQ(exportFormatForExtension(QStringLiteral(".Pntg")), ExportFormat::MacPaint);
    EXPECT_EQ(exportFormatForExtension(QStringLiteral(".iff")), ExportFormat::MayaIff);
}

TEST(ExportFormats, QualityCaptions)
{
    // The caption changes every 256 steps. Both ends of each band are checked, and only 1024 reads
    // as Lossless.
    const std::pair<int, const char*> rows[] = {
        {0, "Minimum quality"},   {255, "Minimum quality"}, {256, "Low quality"},
        {511, "Low quality"},     {512, "Normal quality"},  {767, "Normal quality"},
        {768, "Maximum quality"}, {1023, "Maximum quality"}, {1024, "Lossless"},
    };
    for (const auto& [quality, caption] : rows)
        EXPECT_EQ(qualityCaption(quality), QLatin1String(caption)) << quality;
}

TEST(ExportFormats, QualityAppliesOnlyToJpegAndJpeg2000)
{
    // Formats that take a quality keep the value given, even 0. All other formats are forced to
    // 1024.
    EXPECT_EQ(effectiveQuality(ExportFormat::Jpeg, 300), 300);
    EXPECT_EQ(effectiveQuality(ExportFormat::Jpeg2000, 0), 0);
    EXPECT_EQ(effectiveQuality(ExportFormat::Png, 0), 1024);
    EXPECT_EQ(effectiveQuality(ExportFormat::Tiff, 300), 1024);
}

TEST(ExportFormats, LibraryQualityScales)
{
    struct Row {
        ExportFormat format;
        int quality, expected;
    };
    // JPEG maps 0 to 1024 onto 0 to 100, so 512 gives 50, and values above 1024 stay at 100. JPEG
    // 2000 starts at 20, gives 50 at 1023 and reaches 100 only at 1024. Formats without a quality
    // give -1. The loop after the table checks every neighbouring pair from 0 to 1024.
    const Row rows[] = {
        {ExportFormat::Jpeg, 0, 0},
        {ExportFormat::Jpeg, 512, 50},
        {ExportFormat::Jpeg, 1024, 100},
        {ExportFormat::Jpeg, 2000, 100},
        {ExportFormat::Jpeg2000, 1024, 100},
        {ExportFormat::Jpeg2000, 0, 20},
        {ExportFormat::Jpeg2000, 1023, 50},
        {ExportFormat::Png, 0, -1},
        {ExportFormat::MacPaint, 1024, -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(libraryQuality(row.format, row.quality), row.expected)
            << exportFormatIndex(row.format) << " " << row.quality;
    // Higher quality never maps lower.
    for (ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Jpeg2000})
        for (int q = 1; q <= 1024; ++q)
            EXPECT_GE(libraryQuality(format, q), libraryQuality(format, q - 1));
}
