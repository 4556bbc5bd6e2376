/*
 * Checks the MacPaint export: PackBits row compression against worked byte rows, fitting a picture
 * onto the 576 by 720 one-bit page, the black and white threshold, and a whole encoded file read
 * back by the external macptopbm tool. The file test uses fitToPage as its expected page, so it
 * checks only that encode stores that page faithfully.
 */
#include "platform/export/MacPaintWriter.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

TEST(PackBits, RowsEncodeAsRunsAndLiterals)
{
    struct Row {
        QByteArray row, packed;
    };
    // Each header byte n from 0 to 127 copies the next n+1 bytes, and a negative one repeats the
    // next byte 1-n times. So 05 05 01 packs as FF 05 (two fives), then 00 01 (one literal).
    const Row rows[] = {
        {QByteArray(72, '\0'), QByteArray("\xB9\x00", 2)},             // 72 zeros: one run
        {QByteArray("\x01\x02\x03"), QByteArray("\x02\x01\x02\x03")},  // three literals
        {QByteArray("\x05\x05\x01"), QByteArray("\xFF\x05\x00\x01", 4)},
        {QByteArray("\x01\x07\x07\x07"), QByteArray("\x00\x01\xFE\x07", 4)},
        {QByteArray(130, '\x11'), QByteArray("\x81\x11\xFF\x11", 4)},   // runs stop at 128
        {QByteArray(), QByteArray()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(packBits(row.row).toHex(), row.packed.toHex()) << row.row.toHex().constData();
}

TEST(MacPaintWriter, PicturesAreFittedIntoThePageNeverEnlarged)
{
    struct Row {
        const char* name;
        QSize size;
        QSize expectedBlack; // the black area at the top left of the page
    };
    // Scaling keeps the aspect ratio and only shrinks: 1152 by 720 halves to 576 by 360, and 288
    // by 1440 halves to 144 by 720.
    const Row rows[] = {
        {"small stays its size", {10, 7}, {10, 7}},
        {"exact page", {576, 720}, {576, 720}},
        {"twice as wide", {1152, 720}, {576, 360}},
        {"twice as tall", {288, 1440}, {144, 720}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage black(row.size, QImage::Format_RGB32);
        black.fill(Qt::black);
        const QImage page = MacPaintWriter::fitToPage(black);
        ASSERT_EQ(page.size(), QSize(576, 720));
        ASSERT_EQ(page.format(), QImage::Format_Mono);
        auto isBlack = [&](int x, int y) { return page.pixelIndex(x, y) == 1; };
        const QSize b = row.expectedBlack;
        EXPECT_TRUE(isBlack(0, 0));
        EXPECT_TRUE(isBlack(b.width() - 1, b.height() - 1));
        // Right of and below the picture the page stays white.
        EXPECT_EQ(isBlack(std::min(b.width(), 575), 0), b.width() == 576);
        EXPECT_EQ(isBlack(0, std::min(b.height(), 719)), b.height() == 720);
    }
}

TEST(MacPaintWriter, ThresholdAtHalfGreyAndTransparencyOnWhite)
{
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgb(127, 127, 127));
    picture.setPixel(1, 0, qRgb(128, 128, 128));
    picture.setPixel(2, 0, qRgba(0, 0, 0, 0));   // transparent black: white paper shows
    picture.setPixel(3, 0, qRgb(0, 0, 255));     // pure blue is dark
    const QImage page = MacPaintWriter::fitToPage(picture);
    // Index 1 is black: grey 127 falls below the threshold and 128 does not.
    EXPECT_EQ(page.pixelIndex(0, 0), 1);
    EXPECT_EQ(page.pixelIndex(1, 0), 0);
    EXPECT_EQ(page.pixelIndex(2, 0), 0);
    EXPECT_EQ(page.pixelIndex(3, 0), 1);
}

class MacPaintFile : public TempHomeTest {};

TEST_F(MacPaintFile, AnIndependentReaderSeesTheFittedPage)
{
    QImage picture(1152, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 1152; ++x)
            if ((x / 40 + y / 20) % 2)
                picture.setPixel(x, y, qRgb(0, 0, 0));
    const QByteArray bytes = MacPaintWriter::encode(picture);
    ASSERT_GT(bytes.size(), 512);
    // The file must open with a 512-byte block of zeros ahead of the packed rows.
    EXPECT_EQ(bytes.left(512), QByteArray(512, '\0'));
    const QString path = home.file(QStringLiteral("page.pntg"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool missing = false;
    const QImage read = readWithNetpbm(QStringLiteral("macptopbm"), path, &missing);
    ASSERT_FALSE(missing) << "macptopbm is not installed (scripts/install-deps)";
    ASSERT_EQ(read.size(), QSize(576, 720));
    const QImage expected = MacPaintWriter::fitToPage(picture).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(largestChannelDifference(read, expected), 0);
    // The stripes came through: the page is neither blank nor black.
    EXPECT_EQ(read.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(read.pixel(25, 0), qRgb(0, 0, 0));
    EXPECT_EQ(read.pixel(0, 60), qRgb(255, 255, 255));
}
