/*
 * Checks the index sheet in two ways. Some tests call the pure layout helpers (row count, sheet
 * size, place origins, name baselines, header text, backdrop colours, depth conversion and the
 * placeholder icon) and check their results. Others run draw() on real picture files written into
 * a temporary home. The fixture makes a source folder and writes solid-colour PNGs into it, so
 * each drawn place can be compared pixel by pixel against kPictureColour, the backdrop or white.
 * Hooks let a test record progress and ask for a stop, and tests that count beeps read them from a
 * ScriptedModalUi. The last test installs its own drawing runner to check that draw's steps run on
 * other threads while the event loop keeps turning.
 */
#include "presentation/IndexSheet.h"

#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::IndexSheet;

namespace {

// Every fixture picture is filled with this one colour, so any pixel inside a drawn picture is
// expected to read back exactly as it, whatever scaling it went through.
const QColor kPictureColour(40, 120, 200);

class IndexSheetTest : public test::TempHomeTest {
protected:
    // The source folder must exist before picture() saves into it, and the folder tests also use
    // it as a folder item.
    void SetUp() override
    {
        source = home.file(QStringLiteral("source"));
        QDir().mkpath(source);
    }

    // Writes a solid PNG of the given size and returns its path; a failed save is reported, but
    // the path is still returned, so the test carries on and fails later on the sheet.
    QString picture(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(kPictureColour);
        const QString path = QDir(source).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QString source;
};

// The smallest rectangle holding every pixel that differs from `ground`.
QRect inkBounds(const QImage& image, QColor ground)
{
    // A default QRect is null, and uniting a null rect with a one-pixel rect yields that pixel, so
    // the result stays empty only if no pixel differs from the ground colour.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != ground)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

// Rows are the item count divided by the columns, rounded up: 7 in 3 gives 3, 6 in 3 gives 2, and
// none gives 0. With size 200, a place starts at x = 10 + 210·column and y = 30 + 240·row, so
// three by three gives 430+200+10 = 640 wide and 510+200+30 = 740 high. The 220×500 case shows
// that sheetSize takes the size, then columns, then rows.
TEST(IndexSheetLayoutTest, SheetSizeAndPlaces)
{
    EXPECT_EQ(rows(7, 3), 3);
    EXPECT_EQ(rows(2, 1), 2);
    EXPECT_EQ(rows(6, 3), 2);
    EXPECT_EQ(rows(0, 3), 0);
    EXPECT_EQ(sheetSize(200, 3, 3), QSize(640, 740));
    EXPECT_EQ(sheetSize(200, 1, 2), QSize(220, 500));
    // Zero size and zero columns give no size, and so do sizes whose width or height would pass
    // the range of an int.
    EXPECT_EQ(sheetSize(0, 3, 1), std::nullopt);
    EXPECT_EQ(sheetSize(200, 0, 1), std::nullopt);
    EXPECT_EQ(sheetSize(2000000000, 3, 1), std::nullopt);
    EXPECT_EQ(sheetSize(60000, 60000, 1), std::nullopt);

    const int xs[] = {10, 220, 430};
    const int ys[] = {30, 270, 510};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(placeOrigin(200, r, c), QPoint(xs[c], ys[r]));

    // The baseline is 10 right of the place's left edge. With the third argument 10 it sits at
    // 30+150+20 = 200, and raising that argument to 12 moves it down to 203.
    EXPECT_EQ(nameBaseline(QPoint(10, 30), 150, 10), QPoint(20, 200));
    EXPECT_EQ(nameBaseline(QPoint(10, 30), 150, 12), QPoint(20, 203));
    EXPECT_EQ(nameBaseline(QPoint(220, 270), 200, 9), QPoint(230, 490));
    // The placeholder test below relies on this 82: the icon's ink must appear shifted by exactly
    // that much.
    EXPECT_EQ(placeholderIconOffset(200), 82);
    EXPECT_EQ(placeholderIconOffset(35), -1);
}

// An empty title leaves just the count, while a title is followed by a comma and then the count.
TEST(IndexSheetLayoutTest, HeaderColoursAndDepths)
{
    EXPECT_EQ(headerText(QString(), 2), QStringLiteral("2 images"));
    EXPECT_EQ(headerText(QStringLiteral("Trip"), 7), QStringLiteral("Trip, 7 images"));

    struct ColourCase {
        int row;
        QColor backdrop;
        QColor text;
    };
    const ColourCase colours[] = {{0, QColor(255, 255, 255), QColor(0, 0, 0)},
                                  {1, QColor(150, 150, 150), QColor(0, 0, 0)},
                                  {2, QColor(0, 0, 0), QColor(255, 255, 255)}};
    for (const ColourCase& c : colours) {
        EXPECT_EQ(coloursForBackdrop(c.row).backdrop, c.backdrop) << c.row;
        EXPECT_EQ(coloursForBackdrop(c.row).text, c.text) << c.row;
    }

    // A grey sheet is enough here, because only the chosen format and the unchanged size are
    // checked; the next test covers exact pixels.
    QImage sheet(20, 10, QImage::Format_RGB32);
    sheet.fill(QColor(150, 150, 150));
    const std::pair<int, QImage::Format> depths[] = {
        {8, QImage::Format_Indexed8}, {16, QImage::Format_RGB555}, {32, QImage::Format_RGB32}};
    for (const auto& [depth, format] : depths) {
        const QImage converted = atDepth(sheet, depth, coloursForBackdrop(1));
        EXPECT_EQ(converted.format(), format) << depth;
        EXPECT_EQ(converted.size(), sheet.size());
    }
}

// The top half is noise with many more than 256 colours, which forces the palette to approximate.
// The bottom half holds only the backdrop and one line of text colour, and must come back pixel
// for pixel, so the 8-bit conversion has to map both to exact palette entries.
TEST(IndexSheetLayoutTest, AnEightBitSheetKeepsItsBackdropAndTextColoursExactBesideManyColours)
{
    for (int row = 0; row < 3; ++row) {
        const Colours colours = coloursForBackdrop(row);
        QImage sheet(120, 120, QImage::Format_RGB32);
        sheet.fill(colours.backdrop);
        // far more colours than a palette holds, as photographs have
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                sheet.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y) % 256));
        for (int x = 10; x < 110; ++x)
            sheet.setPixelColor(x, 100, colours.text);
        const QImage indexed = atDepth(sheet, 8, colours);
        ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
        int wrong = 0;
        for (int y = 60; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                if (indexed.pixel(x, y) != sheet.pixel(x, y))
                    ++wrong;
        EXPECT_EQ(wrong, 0) << row;
        // the pictures' colours stay close on average
        qint64 error = 0;
        // The red error is summed with its sign, so this bounds the overall shift to under 8
        // levels per pixel; it does not require each pixel to be close.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                error += qRed(indexed.pixel(x, y)) - qRed(sheet.pixel(x, y));
        EXPECT_LT(std::abs(error) / (60 * 120), 8) << row;
    }
}

TEST(IndexSheetLayoutTest, PlaceholderCarriesTheDocumentIconAtItsOffset)
{
    // The icon's opaque pixels are collected. Since they do not fill the width, drawing the icon
    // without its alpha would paint the transparent sides and widen the ink on the white
    // placeholder beyond iconInk shifted by 82.
    const QImage icon = documentIcon();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    ASSERT_TRUE(icon.hasAlphaChannel());
    QRect iconInk;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(icon.pixel(x, y)) != 0)
                iconInk |= QRect(x, y, 1, 1);
    ASSERT_FALSE(iconInk.isEmpty());
    EXPECT_LT(iconInk.width(), 32); // transparent at the sides: the mask matters

    const QImage blank = placeholder(200);
    EXPECT_EQ(blank.size(), QSize(200, 200));
    EXPECT_EQ(inkBounds(blank, Qt::white), iconInk.translated(82, 82));
}

// The defaults are size 200 and three columns, giving 640×740 in RGB32. Each 400×300 picture
// shrinks to 200×150, so the place's top-left pixel and its pixel at (199, 149) carry the picture
// colour, while the pixels just left and just right of the place are white. The two places after
// the seventh stay white.
TEST_F(IndexSheetTest, SevenPicturesInThreeColumnsFillTheirPlacesFromTheTopLeft)
{
    Job job;
    for (int i = 1; i <= 7; ++i)
        job.items.push_back({picture(QStringLiteral("p%1.png").arg(i), QSize(400, 300)), false, 0});
    test::ScriptedModalUi ui;
    const auto sheet = draw(job, {});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->pictures, 7);
    const QImage& s = sheet->picture;
    EXPECT_EQ(s.size(), QSize(640, 740));
    EXPECT_EQ(s.format(), QImage::Format_RGB32);
    for (int k = 0; k < 9; ++k) {
        const QPoint o = placeOrigin(200, k / 3, k % 3);
        const QColor expected = k < 7 ? kPictureColour : QColor(Qt::white);
        EXPECT_EQ(s.pixelColor(o), expected) << k;
        EXPECT_EQ(s.pixelColor(o + QPoint(199, 149)), expected) << k;
        EXPECT_EQ(s.pixelColor(o + QPoint(-1, 0)), QColor(Qt::white)) << k;
        EXPECT_EQ(s.pixelColor(o + QPoint(200, 0)), QColor(Qt::white)) << k;
    }
    EXPECT_EQ(ui.beeps, 0);
}

// The folder keeps its place, so the two pictures take the second and third places. The first
// place's centre shows the grey backdrop, and progress still reaches 3 of 3 although only two
// pictures are counted.
TEST_F(IndexSheetTest, AFolderLeavesItsPlaceEmptyAndIsNotCounted)
{
    Job job;
    job.size = 50;
    job.colours = coloursForBackdrop(1);
    job.items = {{source, true, 0},
                 {picture(QStringLiteral("a.png"), QSize(50, 50)), false, 0},
                 {picture(QStringLiteral("b.png"), QSize(50, 50)), false, 0}};
    std::vector<std::pair<int, int>> progress;
    Hooks hooks;
    hooks.placeDone = [&](int done, int n) { progress.emplace_back(done, n); };
    const auto sheet = draw(job, hooks);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->pictures, 2);
    EXPECT_EQ(progress.back(), std::make_pair(3, 3));
    const QImage& s = sheet->picture;
    EXPECT_EQ(s.pixelColor(placeOrigin(50, 0, 0) + QPoint(25, 25)), QColor(150, 150, 150));
    EXPECT_EQ(s.pixelColor(placeOrigin(50, 0, 1) + QPoint(25, 25)), kPictureColour);
    EXPECT_EQ(s.pixelColor(placeOrigin(50, 0, 2) + QPoint(25, 25)), kPictureColour);
}

TEST_F(IndexSheetTest, AnUnreadableFileGetsThePlaceholderAndIsNotCounted)
{
    // This is a .jpg file whose contents cannot be decoded as a picture.
    const QString broken = QDir(source).filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xd8\xff\xe0 not really");
    file.close();
    Job job;
    job.colours = coloursForBackdrop(2);
    job.items = {{broken, false, 0}};
    const auto sheet = draw(job, {});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->pictures, 0);
    const QPoint o = placeOrigin(200, 0, 0);
    // The placeholder is white with the icon on it, on a black backdrop.
    EXPECT_EQ(sheet->picture.pixelColor(o + QPoint(1, 1)), QColor(Qt::white));
    // The whole 200×200 place must equal placeholder(200) pixel for pixel, so the placeholder is
    // drawn unscaled and is not tinted by the black backdrop.
    EXPECT_EQ(sheet->picture.copy(QRect(o, QSize(200, 200))), placeholder(200));
}

// With two columns of size 20, six pictures make three rows. The hook asks for a stop once three
// places are done, which is inside the second row, yet placed reaches 4. So draw finishes that row
// before honouring the stop, then returns no sheet and beeps once.
TEST_F(IndexSheetTest, StopAfterARowBeepsAndGivesNoSheet)
{
    Job job;
    job.size = 20;
    job.cols = 2;
    for (int i = 1; i <= 6; ++i)
        job.items.push_back({picture(QStringLiteral("p%1.png").arg(i), QSize(20, 20)), false, 0});
    int placed = 0;
    Hooks hooks;
    hooks.placeDone = [&](int done, int) { placed = done; };
    // Stop is pressed while the second row is under way.
    hooks.stopRequested = [&] { return placed >= 3; };
    test::ScriptedModalUi ui;
    EXPECT_FALSE(draw(job, hooks));
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(placed, 4);
}

TEST_F(IndexSheetTest, ASheetTooLargeToMakeThrowsInsteadOfCrashing)
{
    Job job;
    // A thousand columns of a million pixels each cannot be allocated as one image, and draw must
    // report that by letting std::bad_alloc out.
    job.size = 1000000;
    job.cols = 1000;
    job.items = {{picture(QStringLiteral("a.png"), QSize(5, 5)), false, 0}};
    EXPECT_THROW(draw(job, {}), std::bad_alloc);
}

// A sheet of a few hundred places is tens of megabytes to fill, draw on and convert: that is
// done off the window's thread, step by step, and the event loop goes on while a step runs.
TEST_F(IndexSheetTest, TheSheetIsDrawnOffTheWindowsThreadWhileTheLoopGoesOn)
{
    std::mutex mutex;
    std::condition_variable turned;
    int loopPasses = 0; // passes of the event loop seen since the first step was handed over
    int steps = 0;
    // Counts the steps whose 30-second wait ran out, that is, steps that started with no loop pass
    // after their hand-over.
    int stepsBeforeALoopPass = 0;
    std::vector<std::thread> workers;
    // The runner gets each step of draw and runs it on a new thread of its own. Before handing the
    // step over, it posts a zero-delay timer, which fires only if the window's thread turns the
    // loop while draw waits. handedAt records the passes so far, so a timer posted for an earlier
    // step cannot count for this one.
    setDrawingRunner([&](std::function<void()> step) {
        int handedAt = 0;
        {
            std::lock_guard lock(mutex);
            handedAt = loopPasses;
        }
        QTimer::singleShot(0, [&] {
            std::lock_guard lock(mutex);
            ++loopPasses;
            turned.notify_all();
        });
        // Each step waits for a pass of the loop that began after it was handed over: a window's
        // thread waiting on the step without turning the loop would wait for good (the guard
        // ends that wait, and the test then fails).
        workers.emplace_back([&, step = std::move(step), handedAt] {
            {
                std::unique_lock lock(mutex);
                // The predicate compares against the captured copy of handedAt, because the
                // runner's own local is gone once the runner returns.
                if (!turned.wait_for(lock, std::chrono::seconds(30), [&] { return loopPasses > handedAt; }))
                    ++stepsBeforeALoopPass;
                ++steps;
            }
            // The step runs outside the lock, so the loop's timer callbacks, which take the same
            // mutex, are not held up by drawing.
            step();
        });
    });
    // A colour of the 8-bit sheet's cube, kept exactly.
    const QColor cubeColour(51, 102, 204);
    // The 100×50 picture shrinks to 50×25 in a 50 place, so (49, 24) is its last pixel, and its
    // colour must survive the 8-bit conversion exactly.
    QImage a(100, 50, QImage::Format_RGB32);
    a.fill(cubeColour);
    ASSERT_TRUE(a.save(QDir(source).filePath(QStringLiteral("a.png")), "PNG"));
    Job job;
    job.size = 50;
    job.cols = 2;
    job.pdepth = 8;
    job.colours = coloursForBackdrop(1);
    job.ttext = QStringLiteral("Trip");
    // The three items cover the kinds a place can hold: a picture, a folder left as backdrop, and
    // a missing file that gets the placeholder at the first place of the second row.
    job.items = {{QDir(source).filePath(QStringLiteral("a.png")), false, 0},
                 {source, true, 0},
                 {QDir(source).filePath(QStringLiteral("gone.jpg")), false, 0}};
    test::ScriptedModalUi ui;
    const auto sheet = draw(job, {});
    // The default runner is restored, and every worker is joined, before any assertion can end the
    // test while threads still use the captured locals.
    setDrawingRunner({});
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_TRUE(sheet);
    EXPECT_GT(steps, 0);
    EXPECT_EQ(stepsBeforeALoopPass, 0);
    // What the steps drew is the sheet: the picture, the empty place, the placeholder, at 8 bits.
    const QImage& s = sheet->picture;
    EXPECT_EQ(s.format(), QImage::Format_Indexed8);
    EXPECT_EQ(sheet->pictures, 1);
    EXPECT_EQ(s.pixelColor(placeOrigin(50, 0, 0) + QPoint(49, 24)), cubeColour);
    EXPECT_EQ(s.pixelColor(placeOrigin(50, 0, 1) + QPoint(25, 25)), QColor(150, 150, 150));
    EXPECT_EQ(s.pixelColor(placeOrigin(50, 1, 0) + QPoint(1, 1)), QColor(Qt::white));
    // With a title set, some pixel in the top 20 rows must differ from the grey backdrop.
    EXPECT_FALSE(inkBounds(s.copy(0, 0, s.width(), 20), QColor(150, 150, 150)).isEmpty()) << "the header is drawn";
}
