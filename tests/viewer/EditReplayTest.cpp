#include "viewer/EditReplay.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

// Premultiplied 16-bit pixels, multiplied here: Qt 6.4's own conversion multiplies by
// alpha twice. A picture already premultiplied stays as it is.
QImage premultiplied(const QImage& picture)
{
    if (picture.format() == QImage::Format_RGBA64_Premultiplied)
        return picture;
    QImage result = picture.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = line[x].premultiplied();
    }
    return QImage(result.constBits(), result.width(), result.height(), result.bytesPerLine(),
                  QImage::Format_RGBA64_Premultiplied).copy();
}

int largestPremultipliedDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage pa = premultiplied(a);
    const QImage pb = premultiplied(b);
    int largest = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgba64*>(pa.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgba64*>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x)
            largest = std::max({largest, std::abs(la[x].red() - lb[x].red()), std::abs(la[x].green() - lb[x].green()),
                                std::abs(la[x].blue() - lb[x].blue()), std::abs(la[x].alpha() - lb[x].alpha())});
    }
    return largest;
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
        // Qt 6.4 turns premultiplied 16-bit pixels wrongly: the whole samples move first.
        const QImage turned = source.convertToFormat(QImage::Format_RGBA64)
                                    .transformed(QTransform().rotate(90))
                                    .copy(QRect(2, 3, 11, 13))
                                    .mirrored(true, false)
                                    .convertToFormat(QImage::Format_RGBA64);
        const QImage expected = premultiplied(turned).scaled(17, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(largestPremultipliedDifference(replayed, expected), kind.tolerance);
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

} // namespace kelvara::test
