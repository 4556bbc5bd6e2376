/*
 * Tests the loading of the nine badge pictures in globals::mark and their shared mask
 * globals::markmask. Each test writes small TIFF files into a temporary directory, calls
 * loadMarksFrom with its Resources and bin folders, and then reads the globals. The last test
 * loads the shipped badges with loadMarks instead. TearDown always calls loadMarks, so later tests
 * find the shipped badges again rather than a test's leftovers.
 */
#include "shell/BundleResources.h"
#include "shell/MarkPictures.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// Makes the parent folders first; saving into a missing folder would fail.
void saveTiff(const QImage& image, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path, "TIFF")) << path.toStdString();
}

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The temporary directory is new for each test and removed with the fixture.
class MarkPicturesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString resources() const { return dir.filePath(QStringLiteral("Resources")); }
    QString beside() const { return dir.filePath(QStringLiteral("bin")); }
    void TearDown() override { globals::loadMarks(); }
};

} // namespace

// The mask's grey becomes every badge's alpha, inverted: black gives 255, white 0, and grey 128
// gives 255 − 128 = 127. Badge pixels beyond the 2 x 2 mask stay opaque and the colour is left
// alone.
TEST_F(MarkPicturesTest, EveryBadgeTakesTheSharedMasksShape)
{
    QImage mask(2, 2, QImage::Format_Grayscale8);
    mask.setPixel(0, 0, qRgb(0, 0, 0));
    mask.setPixel(1, 0, qRgb(255, 255, 255));
    mask.setPixel(0, 1, qRgb(128, 128, 128));
    mask.setPixel(1, 1, qRgb(0, 0, 0));
    saveTiff(mask, resources() + QStringLiteral("/mark/mark_mask.tif"));
    for (int n = 1; n <= 9; ++n)
        saveTiff(solid(3, 3, QColor(20 * n, 0, 0)), resources() + QStringLiteral("/mark/mark%1.tif").arg(n));

    globals::loadMarksFrom(resources(), beside());

    EXPECT_EQ(globals::markmask.size(), QSize(2, 2));
    // Slot 0 is not loaded; the badges fill slots 1 to 9.
    EXPECT_TRUE(globals::mark[0].isNull());
    struct Row {
        QPoint at;
        int alpha;
    };
    const Row rows[] = {
        {{0, 0}, 255}, {{1, 0}, 0}, {{0, 1}, 127}, {{1, 1}, 255},
        {{2, 0}, 255}, {{2, 2}, 255}, // outside the mask the badge stays as it was
    };
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(globals::mark[n].size(), QSize(3, 3));
        for (const Row& row : rows) {
            const QRgb p = globals::mark[n].pixel(row.at);
            EXPECT_EQ(qAlpha(p), row.alpha) << row.at.x() << "," << row.at.y();
            EXPECT_EQ(qRed(p), 20 * n);
        }
    }
}

// Each file is looked up on its own: the Resources copy wins when present (mark1), the bin copy is
// used otherwise (the mask, mark2), and a Resources file that can't be read, with none beside it,
// leaves an empty image.
TEST_F(MarkPicturesTest, EachFileFallsBackToTheFolderBesideTheProgram)
{
    saveTiff(solid(4, 4, Qt::black), beside() + QStringLiteral("/mark/mark_mask.tif"));
    saveTiff(solid(4, 4, Qt::red), resources() + QStringLiteral("/mark/mark1.tif"));
    saveTiff(solid(4, 4, Qt::blue), beside() + QStringLiteral("/mark/mark1.tif"));
    saveTiff(solid(4, 4, Qt::green), beside() + QStringLiteral("/mark/mark2.tif"));
    QDir().mkpath(resources() + QStringLiteral("/mark"));
    QFile broken(resources() + QStringLiteral("/mark/mark3.tif"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Writes 22 bytes that are not a valid TIFF.
    broken.write("II*\0 not really a TIFF", 22);
    broken.close();

    globals::loadMarksFrom(resources(), beside());

    EXPECT_EQ(globals::markmask.size(), QSize(4, 4));
    EXPECT_EQ(globals::mark[1].pixel(1, 1), qRgba(255, 0, 0, 255)); // the bundle's copy wins
    EXPECT_EQ(globals::mark[2].pixel(1, 1), qRgba(0, 255, 0, 255));
    EXPECT_TRUE(globals::mark[3].isNull()); // unreadable: empty, no crash
    for (int n = 4; n <= 9; ++n)
        EXPECT_TRUE(globals::mark[n].isNull()) << n;
}

// With no mask anywhere the mask stays null and the badge keeps full opacity.
TEST_F(MarkPicturesTest, BadgesWithoutAMaskStayWhole)
{
    saveTiff(solid(5, 5, Qt::red), resources() + QStringLiteral("/mark/mark4.tif"));
    globals::loadMarksFrom(resources(), beside());
    EXPECT_TRUE(globals::markmask.isNull());
    EXPECT_EQ(globals::mark[4].pixel(2, 2), qRgba(255, 0, 0, 255));
}

// The shipped badges must be as big as the mask, no wider than 32, transparent at the corner,
// opaque near the top centre, and each a different colour at the sampled point.
TEST_F(MarkPicturesTest, ShippedBadgesAreRoundDistinctAndFitTheirCorner)
{
    globals::loadMarks();
    const QImage& mask = globals::markmask;
    ASSERT_FALSE(mask.isNull()) << globals::bundleResourceFolder().toStdString();
    EXPECT_LE(mask.width(), 32); // the grid gives a badge the last 32 pixels of a cell
    QSet<QRgb> centres;
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const QImage& badge = globals::mark[n];
        ASSERT_EQ(badge.size(), mask.size());
        EXPECT_EQ(qAlpha(badge.pixel(0, 0)), 0); // round: the corners are hidden
        EXPECT_EQ(qAlpha(badge.pixel(badge.width() / 2, 3)), 255);
        // Samples 4 pixels in from the left on the middle row.
        centres.insert(badge.pixel(4, badge.height() / 2));
    }
    EXPECT_EQ(centres.size(), 9); // nine colours
}
