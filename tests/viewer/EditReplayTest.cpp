#include "viewer/EditReplay.h"

#include "common/QtPoolWork.h"
#include "tests/support/StoredSamples.h"

#include <QThread>
#include <QThreadPool>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kelvara::test {

namespace {

// A step of alpha across the picture and colours in 16 bits no 8-bit value gives: a resize
// that averages unpremultiplied colours darkens the step's edge, one at 8 bits rounds them.
QImage steppedPicture(QImage::Format format)
{
    QImage picture(20, 14, QImage::Format_RGBA64);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const quint16 alpha = x < 7 ? 65535 : x < 13 ? quint16(20001 + 97 * y) : 0;
            line[x] = QRgba64::fromRgba64(quint16(60001 - 1999 * y), quint16(1003 + 3001 * x), 40009, alpha);
        }
    }
    return picture.convertToFormat(format);
}


} // namespace

// The edits made again on a picture with alpha or 16-bit samples keep its kind of pixels and
// give what Qt's own turn, cut and premultiplied resize give, in order.
TEST(EditReplayTest, EditsMadeAgainKeepThePicturesKindOfPixels)
{
    const struct {
        QImage::Format format;
        int tolerance; // a resize rounds to the picture's own bits
    } kinds[] = {
        {QImage::Format_ARGB32, 2 * 257},
        {QImage::Format_RGBA64, 2},
        {QImage::Format_RGBX64, 2},
        {QImage::Format_Grayscale16, 32},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(int(kind.format));
        const QImage source = steppedPicture(kind.format);
        EditReplay edits;
        edits.turned(Turns::Turn::Clockwise);
        edits.cropped(QRect(2, 3, 11, 13));
        edits.turned(Turns::Turn::FlipHorizontal);
        edits.resized(QSize(17, 8)); // wider, lower
        const QImage replayed = edits.replayedOn(source);
        ASSERT_EQ(replayed.format(), kind.format);
        // Turned and cut on straight samples, then premultiplied for the resize as the program does.
        const QImage turned = source.convertToFormat(QImage::Format_RGBA64)
                                    .transformed(QTransform().rotate(90))
                                    .copy(QRect(2, 3, 11, 13))
                                    .mirrored(true, false)
                                    .convertToFormat(QImage::Format_RGBA64);
        const QImage expected = premultiplied(turned).scaled(17, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(largestPremultipliedDifference(replayed, expected), kind.tolerance);
    }
}

// Turns that bring the picture back to where it lay leave nothing to make again: it is on its
// file's grid as it was (a copy carries what describes that grid). Any other edit stays, and
// what is made again is what the turns make.
TEST(EditReplayTest, TurnsThatComeBackLeaveNothing)
{
    using T = Turns::Turn;
    const struct {
        const char* name;
        std::vector<T> turns;
        bool cut; // a cut before the turns
        bool empty;
    } rows[] = {
        {"a quarter and back", {T::Clockwise, T::CounterClockwise}, false, true},
        {"two halves", {T::Half, T::Half}, false, true},
        {"four quarters", {T::Clockwise, T::Clockwise, T::Clockwise, T::Clockwise}, false, true},
        {"flipped twice", {T::FlipVertical, T::FlipVertical}, false, true},
        {"both flips and a half", {T::FlipVertical, T::FlipHorizontal, T::Half}, false, true},
        {"a quarter, then back and forth", {T::Clockwise, T::Half, T::Half}, false, false},
        {"a quarter and a flip", {T::Clockwise, T::FlipHorizontal}, false, false},
        {"a cut, then turned and back", {T::Clockwise, T::CounterClockwise}, true, false},
    };
    const QImage picture = steppedPicture(QImage::Format_RGBA64);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EditReplay edits;
        QImage expected = picture;
        if (row.cut) {
            edits.cropped(QRect(1, 2, 9, 7));
            expected = expected.copy(QRect(1, 2, 9, 7));
        }
        for (const T turn : row.turns) {
            edits.turned(turn);
            expected = Turns::applied(expected, turn);
        }
        EXPECT_EQ(edits.isEmpty(), row.empty);
        EXPECT_EQ(edits.replayedOn(picture), expected);
    }
}

TEST(EditReplayTest, NothingComesOfAStoppedReplay)
{
    EditReplay edits;
    edits.turned(Turns::Turn::Half);
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(edits.replayedOn(steppedPicture(QImage::Format_RGBA64), &stop).isNull());
    EXPECT_FALSE(edits.replayedOn(steppedPicture(QImage::Format_RGBA64)).isNull());
}

// A save made of the file's pixels with a resize of a big picture runs on a worker: Qt would
// spread the resize over its pool, which the window's paints wait on, unless it runs on one
// of the pool's threads.
TEST(EditReplayTest, AResizeMadeAgainTakesOneThreadOfQtsPool)
{
    std::atomic<int> inQtsPool{0};
    std::atomic<int> elsewhere{0};
    setQtsPoolWorkWatcher([&] {
        if (QThreadPool::globalInstance()->contains(QThread::currentThread()))
            ++inQtsPool;
        else
            ++elsewhere;
    });
    EditReplay edits;
    edits.resized(QSize(17, 8));
    edits.turned(Turns::Turn::Half);
    edits.resized(QSize(9, 5));
    QImage replayed;
    std::thread worker([&] { replayed = edits.replayedOn(steppedPicture(QImage::Format_RGBA64)); });
    worker.join();
    setQtsPoolWorkWatcher(nullptr);
    EXPECT_EQ(replayed.size(), QSize(9, 5));
    EXPECT_EQ(inQtsPool, 2);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace kelvara::test
