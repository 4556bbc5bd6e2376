/*
 * Checks the text stamp helpers: stampPlace turns a placement index and the picture and stamp
 * sizes into the stamp's top-left corner, stampSize measures the box from the text alone, and
 * SetPictureText draws the text into a picture in place from a batchSetting. The drawing tests
 * stamp a copy of a plain grey picture and compare it with the original pixel by pixel, so each
 * changed pixel can be traced back to the stamp's box and opacity.
 */
#include "batch/TextStamp.h"

#include <gtest/gtest.h>

using namespace kelvara;

TEST(TextStampTest, PlacementPutsTheBoxFlushWithTheEdgesAlsoWhenLargerThanThePicture)
{
    // Placements 0 to 4 put the box top left, top right, centred, bottom left and bottom right;
    // index 5 yields no corner. A centred 60 by 40 box on 200 by 100 sits at (200 - 60) / 2 = 70
    // and (100 - 40) / 2 = 30. A box larger than the picture gets negative coordinates, as with 30
    // - 60 = -30.
    const struct {
        int placement;
        QSize picture;
        QSize stamp;
        std::optional<QPoint> corner;
    } cases[] = {
        {0, {200, 100}, {60, 40}, QPoint(0, 0)},
        {1, {200, 100}, {60, 40}, QPoint(140, 0)},
        {2, {200, 100}, {60, 40}, QPoint(70, 30)},
        {2, {201, 101}, {60, 41}, QPoint(70, 30)}, // 100.5 - 30 and 50.5 - 20.5, cut
        {2, {10, 10}, {61, 41}, QPoint(-25, -15)}, // 5 - 30.5 cut toward zero
        {3, {200, 100}, {60, 40}, QPoint(0, 60)},
        {4, {200, 100}, {60, 40}, QPoint(140, 60)},
        {1, {30, 20}, {60, 40}, QPoint(-30, 0)},
        {3, {30, 20}, {60, 40}, QPoint(0, -20)},
        {4, {30, 20}, {60, 40}, QPoint(-30, -20)},
        {5, {200, 100}, {60, 40}, std::nullopt},
    };
    // The placement is streamed into a failure so the failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(stampPlace(c.placement, c.picture, c.stamp), c.corner) << c.placement;
}

TEST(TextStampTest, TheBoxDependsOnTheTextOnly)
{
    // Only the text is passed in. Even with no text the box is 20 wide.
    const QSize empty = stampSize(QString());
    EXPECT_EQ(empty.width(), 20);
    // A twelve-character string must widen the box past 40 and make it taller than 20.
    const QSize text = stampSize(QStringLiteral("Kelvara 2026"));
    EXPECT_GT(text.width(), 40);
    EXPECT_GT(text.height(), 20);
}

namespace {

// Mid grey 128 gives the opacity check below a known base for the red channel.
QImage grey(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    return picture;
}

// Reads the size from a for both images, so b must be at least as large. When box is given, it
// receives the smallest rectangle holding every changed pixel, and it stays a null QRect when
// nothing changed.
int changedPixels(const QImage& a, const QImage& b, QRect* box = nullptr)
{
    int changed = 0;
    QRect bounds;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++changed;
                // Uniting a null QRect with a rectangle yields that rectangle, so the first change
                // starts the bounds.
                bounds |= QRect(x, y, 1, 1);
            }
    if (box)
        *box = bounds;
    return changed;
}

} // namespace

TEST(TextStampTest, DrawnInsideItsBoxAtItsOpacity)
{
    batchSetting s;
    s.textEnable = true;
    s.textString = QStringLiteral("WWW");
    // Fill and contour are both pure red, so every stamped pixel moves toward red.
    s.textFillColor = QColor(255, 0, 0);
    s.textContourColor = QColor(255, 0, 0);
    const QImage original = grey({300, 200});
    const QSize box = stampSize(s.textString);

    const struct {
        int placement;
        QPoint corner;
    } places[] = {{0, {0, 0}}, {4, {300 - box.width(), 200 - box.height()}}, {2, {150 - box.width() / 2, 100 - box.height() / 2}}};
    for (const auto& p : places) {
        s.textPlacement = p.placement;
        s.textTransparency = 100;
        QImage stamped = original;
        SetPictureText(stamped, s);
        QRect changed;
        ASSERT_GT(changedPixels(original, stamped, &changed), 0) << p.placement;
        // The box is grown by one pixel on each side, so changes up to one pixel past it still
        // pass.
        EXPECT_TRUE(QRect(p.corner, box).adjusted(-1, -1, 1, 1).contains(changed)) << p.placement;
    }

    // Opaque red text somewhere has full red; at 45 % no pixel gets more than 45 % of the way.
    s.textPlacement = 0;
    QImage opaque = original;
    SetPictureText(opaque, s);
    s.textTransparency = 45;
    QImage faint = original;
    SetPictureText(faint, s);
    int reddest = 0;
    int faintest = 0;
    // Placement 0 puts the box at the origin, so scanning the box's size from (0, 0) covers the
    // whole stamp.
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            reddest = std::max(reddest, qRed(opaque.pixel(x, y)));
            faintest = std::max(faintest, qRed(faint.pixel(x, y)));
        }
    EXPECT_EQ(reddest, 255);
    // At 45 % the red channel can rise at most 0.45 of the way from 128 to 255: 128 + int(57.15) =
    // 185, plus 2 for rounding, gives 187.
    EXPECT_LE(faintest, 128 + int(0.45 * 127) + 2);
    EXPECT_GT(faintest, 128);
}

TEST(TextStampTest, OpacityZeroOrStampOffChangesNoPixel)
{
    batchSetting s;
    s.textString = QStringLiteral("Invisible");
    const QImage original = grey({120, 80});
    QImage off = original;
    // textEnable has not been set yet, so the image must come back equal.
    SetPictureText(off, s);
    EXPECT_EQ(off, original);
    s.textEnable = true;
    s.textTransparency = 0;
    // Zero opacity must leave every placement untouched, not only the default one.
    for (int placement = 0; placement <= 4; ++placement) {
        s.textPlacement = placement;
        QImage stamped = original;
        SetPictureText(stamped, s);
        EXPECT_EQ(changedPixels(original, stamped), 0) << placement;
    }
}

TEST(TextStampTest, AStampLargerThanThePictureIsCutAtItsEdges)
{
    batchSetting s;
    s.textEnable = true;
    s.textTransparency = 100;
    s.textString = QStringLiteral("A stamp far wider than its picture");
    // Placement 4 on a 40 by 20 picture gives this wide box a negative corner.
    s.textPlacement = 4;
    const QImage original = grey({40, 20});
    QImage stamped = original;
    SetPictureText(stamped, s);
    // Drawing past the edges must clip the stamp, not grow the picture.
    EXPECT_EQ(stamped.size(), original.size());
}
