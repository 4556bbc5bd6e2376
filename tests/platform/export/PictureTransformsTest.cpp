/*
 * Checks that the quarter-turn and mirror functions put every pixel in the right place, keep whole
 * colours, swap the horizontal and vertical resolution only on quarter turns, and leave their
 * input untouched. The red channel of each pixel holds a letter, so a result can be read back as
 * rows of letters and compared with a table. Further tests check that composed turns and flips
 * give the original back, and that alpha and a null picture come through.
 */
#include "platform/export/PictureTransforms.h"

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// A 3 x 2 picture, each pixel its own colour:
//   a b c
//   d e f
QImage source()
{
    QImage picture(3, 2, QImage::Format_RGB32);
    const char* names = "abcdef";
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, qRgb(names[i], 10 * i, 255 - i));
    // The two densities differ, so that a quarter turn exchanging them can be seen.
    picture.setDotsPerMeterX(11811); // 300 dpi
    picture.setDotsPerMeterY(3780);  // 96 dpi
    return picture;
}

// The picture's pixels as rows of letters.
QStringList letters(const QImage& picture)
{
    QStringList rows;
    for (int y = 0; y < picture.height(); ++y) {
        QString row;
        for (int x = 0; x < picture.width(); ++x)
            row += QChar(qRed(picture.pixel(x, y)));
        rows << row;
    }
    return rows;
}

} // namespace

TEST(PictureTransforms, TurnAndMirrorTheThreeByTwoPicture)
{
    struct Row {
        const char* name;
        QImage (*transform)(const QImage&);
        QStringList expected;
        bool swapsResolution;
    };
    const Row rows[] = {
        {"mic_Rotate90", mic_Rotate90, {"da", "eb", "fc"}, true},
        {"mic_Rotate180", mic_Rotate180, {"fed", "cba"}, false},
        {"mic_Rotate270", mic_Rotate270, {"cf", "be", "ad"}, true},
        {"mic_FlipH", mic_FlipH, {"cba", "fed"}, false},
        {"mic_FlipV", mic_FlipV, {"def", "abc"}, false},
    };
    const QImage picture = source();
    const QImage before = picture.copy();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage result = row.transform(picture);
        EXPECT_EQ(letters(result), row.expected);
        // Every pixel keeps its whole colour, not only the channel the letters show.
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x) {
                const QRgb p = result.pixel(x, y);
                // The letter gives back the pixel's index, and its green and blue must then match
                // source().
                const int i = int(QByteArray("abcdef").indexOf(char(qRed(p))));
                EXPECT_EQ(p, qRgb(qRed(p), 10 * i, 255 - i));
            }
        EXPECT_EQ(result.dotsPerMeterX(), row.swapsResolution ? 3780 : 11811);
        EXPECT_EQ(result.dotsPerMeterY(), row.swapsResolution ? 11811 : 3780);
        EXPECT_EQ(picture, before) << "the source picture changed";
    }
}

TEST(PictureTransforms, FourQuarterTurnsAndTwoFlipsGiveThePictureBack)
{
    const QImage picture = source();
    EXPECT_EQ(mic_Rotate90(mic_Rotate90(mic_Rotate90(mic_Rotate90(picture)))), picture);
    EXPECT_EQ(mic_Rotate270(mic_Rotate90(picture)), picture);
    EXPECT_EQ(mic_FlipH(mic_FlipH(picture)), picture);
    // Flipping both ways is the same as a half turn.
    EXPECT_EQ(mic_FlipV(mic_FlipH(picture)), mic_Rotate180(picture));
}

TEST(PictureTransforms, AlphaAndANullPictureSurvive)
{
    // Alpha 40 is kept only because the format stores alpha. A 2 by 1 picture turns into 1 by 2,
    // so pixel (1,0) moves to (0,1).
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(10, 20, 30, 40));
    picture.setPixel(1, 0, qRgba(50, 60, 70, 255));
    const QImage turned = mic_Rotate90(picture);
    EXPECT_EQ(turned.pixel(0, 0), qRgba(10, 20, 30, 40));
    EXPECT_EQ(turned.pixel(0, 1), qRgba(50, 60, 70, 255));
    EXPECT_TRUE(mic_Rotate90(QImage()).isNull());
    EXPECT_TRUE(mic_FlipV(QImage()).isNull());
}
