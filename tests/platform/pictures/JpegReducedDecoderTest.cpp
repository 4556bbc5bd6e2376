#include "platform/pictures/jpeg/JpegReducedDecoder.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/NoisePicture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

struct ScaleCase {
    QSize stored;
    QSize minimum;
    QSize reduced;
};

QByteArray jpegBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 95);
    return bytes;
}

} // namespace

// The smallest of the codec's eighths whose picture still covers the size asked for.
TEST(JpegReducedDecoder, TakesTheSmallestEighthThatCoversTheShownSize)
{
    const ScaleCase cases[] = {
        {{6000, 4000}, {875, 583}, {1500, 1000}},   // a camera picture fitted on a 1600 x 1000 screen
        {{6000, 4000}, {1500, 1000}, {1500, 1000}}, // two eighths exactly
        {{6000, 4000}, {1501, 1000}, {2250, 1500}}, // a pixel more takes three
        {{6000, 4000}, {1500, 1001}, {2250, 1500}}, // in either direction
        {{6000, 4000}, {750, 500}, {750, 500}},     // one eighth exactly
        {{6000, 4000}, {1, 1}, {750, 500}},         // never below one eighth
        {{4000, 6000}, {583, 875}, {1000, 1500}},   // standing
        {{6001, 4001}, {751, 501}, {751, 501}},     // eighths are rounded up, as the codec does
        {{6000, 4000}, {5999, 3999}, {6000, 4000}}, // nothing smaller covers it: the whole size
        {{6000, 4000}, {8000, 6000}, {6000, 4000}}, // larger than the picture: the whole size
    };
    for (const ScaleCase& c : cases) {
        EXPECT_EQ(JpegReducedDecoder::reducedSize(c.stored, c.minimum), c.reduced)
            << c.stored.width() << "x" << c.stored.height() << " for " << c.minimum.width() << "x"
            << c.minimum.height();
    }
}

TEST(JpegReducedDecoder, AFileOfManyReadPiecesDecodesAsTheWholeFile)
{
    QTemporaryDir dir;
    const QByteArray bytes = jpegBytes(test::noisePicture(900, 700));
    ASSERT_GT(bytes.size(), 2 * 256 * 1024) << "the file spans several read pieces";
    const QString path = dir.filePath(QStringLiteral("noise.jpg"));
    ASSERT_TRUE(writeFile(path, bytes));

    const QImage whole = JpegReducedDecoder::decode(path, QSize(900, 700));
    ASSERT_EQ(whole.size(), QSize(900, 700));
    EXPECT_EQ(whole, QImage(path).convertToFormat(QImage::Format_RGB32));
    const QImage reduced = JpegReducedDecoder::decode(path, QSize(200, 150));
    EXPECT_EQ(reduced.size(), QSize(225, 175));
}

// A file cut anywhere gives no picture, so that the ordinary decoder judges it.
TEST(JpegReducedDecoder, AFileCutShortGivesNoPicture)
{
    QTemporaryDir dir;
    const QByteArray bytes = jpegBytes(test::noisePicture(900, 700));
    const qsizetype cuts[] = {2, 200, 256 * 1024, 256 * 1024 + 1, bytes.size() / 2, bytes.size() - 2};
    for (const qsizetype cut : cuts) {
        const QString path = dir.filePath(QStringLiteral("cut-%1.jpg").arg(cut));
        ASSERT_TRUE(writeFile(path, bytes.left(cut)));
        EXPECT_TRUE(JpegReducedDecoder::decode(path, QSize(200, 150)).isNull()) << "cut at " << cut;
    }
}

// A picture decoded at 1/4 for a viewer is cut as many ways as the threads lent to it can
// run now (a busy pool lends fewer): the decode never asks for more tasks at once, and its
// pixels stay libjpeg's.
TEST(JpegReducedDecoder, CutsAQuarterDecodeAsManyWaysAsThreadsAreFree)
{
    QTemporaryDir dir;
    const QByteArray bytes = libjpegBytes(test::noisePicture(640, 480), JpegLayout{});
    const QString path = dir.filePath(QStringLiteral("noise.jpg"));
    ASSERT_TRUE(writeFile(path, bytes));
    const QImage expected = libjpegReduced(bytes, 2);
    ASSERT_EQ(expected.size(), QSize(160, 120));
    for (const int free : {1, 2, 5}) {
        int most = 0;
        const SpreadWork lent{[&](int count, const std::function<void(int)>& task) {
                                  most = std::max(most, count);
                                  spreadInTurn(count, task);
                              },
                              [free] { return free; }};
        EXPECT_EQ(JpegReducedDecoder::decode(path, QSize(160, 120), lent), expected) << free << " free";
        EXPECT_EQ(most, free);
    }
}
