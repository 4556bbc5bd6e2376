/*
 * Tests TurnInPlace, which turns or flips a picture inside its own pixel memory, against
 * Turns::applied, the copying turn, used as the reference. For every format, size and turn, the
 * in-place result must match the copy in pixels, stride and metadata, and must occupy the buffer
 * it started in. Undo must give the original back. Pictures whose memory is shared, whose format
 * is not one of the three 32-bit ones, whose lines are padded, or that are null must report not
 * possible, and turnedInPlace then makes a copy that leaves a shared source untouched. The tests
 * use it in this order: build on a picture, ask possible(), run(), then call result() or undo().
 */
#include "viewer/TurnInPlace.h"

#include <QColorSpace>

#include <gtest/gtest.h>

using namespace kelvara;
using Turns::Turn;

namespace {

// Every pixel its own value, with the metadata a turn carries over.
QImage numbered(int width, int height, QImage::Format format)
{
    QImage picture(width, height, format);
    for (int y = 0; y < height; ++y) {
        // Red and green wrap at 251 and 241, and blue mixes x and y, so neighbouring pixels differ
        // and a pixel that lands in the wrong place shows; the alpha formats get 200 so that alpha
        // must travel with its pixel.
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgba(x % 251, y % 241, (x * 7 + y * 13) % 256, format == QImage::Format_RGB32 ? 255 : 200));
    }
    // Different densities along x and y, so expectSame notices if the in-place turn treats either
    // axis differently from the copying turn.
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(3780);
    picture.setColorSpace(QColorSpace::DisplayP3);
    picture.setOffset(QPoint(3, 9));
    picture.setText(QStringLiteral("Description"), QStringLiteral("a harbour"));
    return picture;
}

// Checks stride and each piece of metadata separately, beyond QImage's ==, so a mismatch names
// what differs.
void expectSame(const QImage& inPlace, const QImage& copied)
{
    ASSERT_FALSE(inPlace.isNull());
    EXPECT_EQ(inPlace.size(), copied.size());
    EXPECT_EQ(inPlace.format(), copied.format());
    // The in-place result reuses the source's buffer, so its lines must still be laid out as those
    // of a freshly made copy.
    EXPECT_EQ(inPlace.bytesPerLine(), copied.bytesPerLine());
    EXPECT_EQ(inPlace.dotsPerMeterX(), copied.dotsPerMeterX());
    EXPECT_EQ(inPlace.dotsPerMeterY(), copied.dotsPerMeterY());
    EXPECT_EQ(inPlace.colorSpace(), copied.colorSpace());
    EXPECT_EQ(inPlace.offset(), copied.offset());
    EXPECT_EQ(inPlace.devicePixelRatio(), copied.devicePixelRatio());
    EXPECT_EQ(inPlace.textKeys(), copied.textKeys());
    EXPECT_EQ(inPlace.text(QStringLiteral("Description")), copied.text(QStringLiteral("Description")));
    EXPECT_TRUE(inPlace == copied);
}

const Turn kTurns[] = {Turn::Clockwise, Turn::CounterClockwise, Turn::Half, Turn::FlipVertical,
                       Turn::FlipHorizontal};

// Thin pictures, sides that share no factor, square ones and a count of pixels no multiple of 64
// (the bitmap's last word part full).
const QSize kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {7, 4}, {64, 3}, {37, 29}, {130, 67}};

} // namespace

TEST(TurnInPlace, TurnsAsTheCopyingTurnDoesPixelForPixel)
{
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                      QImage::Format_ARGB32_Premultiplied};
    for (const QImage::Format format : formats) {
        for (const QSize size : kSizes) {
            for (const Turn turn : kTurns) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.width() << " x "
                                                << size.height() << ", turn " << int(turn));
                const QImage source = numbered(size.width(), size.height(), format);
                // copy() gives own memory that nothing else shares, so the turn is possible;
                // source stays as the reference input.
                QImage own = source.copy();
                TurnInPlace inPlace(own, turn);
                ASSERT_TRUE(inPlace.possible());
                // The address is taken before the run so that the test can check afterwards that
                // result() handed back the same buffer.
                const uchar* pixels = own.constBits();
                inPlace.run();
                // own is moved in, so result() holds the only reference to the memory it reports
                // as turned.
                const QImage turned = inPlace.result(std::move(own));
                expectSame(turned, Turns::applied(source, turn));
                // No second copy: the turned picture lies in the memory of the one it was.
                EXPECT_EQ(turned.constBits(), pixels);
            }
        }
    }
}

TEST(TurnInPlace, UndoGivesThePictureBack)
{
    for (const QSize size : kSizes) {
        for (const Turn turn : kTurns) {
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", turn " << int(turn));
            const QImage source = numbered(size.width(), size.height(), QImage::Format_RGB32);
            QImage own = source.copy();
            TurnInPlace inPlace(own, turn);
            ASSERT_TRUE(inPlace.possible());
            inPlace.run();
            // undo after run must reverse the shuffle in place, including the original width and
            // height after a quarter turn.
            inPlace.undo();
            EXPECT_TRUE(own == source);
            EXPECT_EQ(own.size(), source.size());
        }
    }
}

TEST(TurnInPlace, ATurnedPictureTurnsInPlaceAgain)
{
    const QImage source = numbered(7, 4, QImage::Format_RGB32);
    QImage picture = source.copy();
    const uchar* pixels = picture.constBits();
    // Three quarter turns and then a half turn add up to one clockwise quarter turn: 270 + 180 =
    // 450 degrees, one full turn plus 90.
    for (int i = 0; i < 3; ++i)
        picture = turnedInPlace(std::move(picture), Turn::Clockwise);
    picture = turnedInPlace(std::move(picture), Turn::Half);
    // Each step reuses the buffer, since the previous result holds the only reference to it.
    EXPECT_EQ(picture.constBits(), pixels);
    expectSame(picture, Turns::applied(source, Turn::Clockwise));
}

TEST(TurnInPlace, PixelsHeldElsewhereAreCopiedNotMoved)
{
    for (const Turn turn : kTurns) {
        SCOPED_TRACE(int(turn));
        const QImage source = numbered(7, 4, QImage::Format_RGB32);
        const QImage before = source.copy();
        // A shallow copy: shared and source now share pixel data, so turning it in place would
        // change source as well.
        QImage shared = source;
        EXPECT_FALSE(TurnInPlace(shared, turn).possible());
        const QImage turned = turnedInPlace(shared, turn);
        expectSame(turned, Turns::applied(before, turn));
        EXPECT_NE(turned.constBits(), source.constBits());
        // The copying path must leave the shared source's pixels as they were.
        EXPECT_TRUE(source == before);
    }
}

TEST(TurnInPlace, OtherPixelLayoutsAreLeftToTheCopyingTurn)
{
    QImage gray = numbered(7, 4, QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_FALSE(TurnInPlace(gray, Turn::Clockwise).possible());
    // 64 bits per pixel, outside the three 32-bit formats the in-place turn takes.
    QImage wide = numbered(7, 4, QImage::Format_RGBX64).convertToFormat(QImage::Format_RGBX64);
    EXPECT_FALSE(TurnInPlace(wide, Turn::Clockwise).possible());
    // Lines padded past their pixels: a quarter turn is not a shuffle of the memory.
    static uchar memory[5 * 3 * 4] = {};
    QImage padded(memory, 3, 3, 5 * 4, QImage::Format_RGB32);
    EXPECT_FALSE(TurnInPlace(padded, Turn::Clockwise).possible());
    QImage none;
    EXPECT_FALSE(TurnInPlace(none, Turn::Half).possible());
}
