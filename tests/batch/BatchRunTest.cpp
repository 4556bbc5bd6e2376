/*
 * Runs whole batch conversions and their helper steps against real files. The fixture writes
 * sources into a temporary home and queues them in a BatchJob as file, folder flag and mark.
 * runBatch converts each item with the batchSetting of its mark into the destination, reports
 * through optional hooks, and returns counts of written, unread, unmade and failed items. Worker
 * counts and a DecodePool are varied to show the same files come out either way. scale, flipRotate
 * and writePicture are checked alone, and lostByRun, the look taken before a run, is checked
 * against what the run then writes.
 */
#include "batch/BatchConvert.h"
#include "tests/support/StoredSamples.h"
#include "batch/BatchRun.h"
#include "common/PictureScaler.h"
#include "platform/export/PictureExporter.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/platform/pictures/PictureFixtures.h"

#include "tests/support/FileBytes.h"
#include "tests/support/ImageResources.h"
#include "tests/support/OwnSegments.h"
#include "tests/support/HeldWrite.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QThread>

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace kelvara;

namespace {

// Resolution is stored in dots per metre: 72 dpi is 72 / 0.0254, about 2835, which reads back as
// 72.
QImage picture(QSize size, QColor colour = QColor(200, 60, 30), int dpi = 72)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image;
}

// Each test gets fresh source and out folders and a job aimed at out. The run date is fixed so
// date parts in names never change between runs.
class BatchRunTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        source = home.file(QStringLiteral("source"));
        destination = home.file(QStringLiteral("out"));
        QDir().mkpath(source);
        QDir().mkpath(destination);
        job.destination = destination;
        job.date = QStringLiteral("20261214");
    }

    // Encodes into the source folder, embedding the profile when one is passed. An empty encoding
    // fails the test but is still written as an empty file.
    QString write(const QString& name, ExportFormat format, const QImage& image, const QByteArray& profile = {})
    {
        ExportOptions options;
        options.iccProfile = profile;
        const QByteArray bytes = encodePicture(format, image, options);
        EXPECT_FALSE(bytes.isEmpty()) << qPrintable(name);
        return writeBytes(name, bytes);
    }

    // Writes raw bytes so that damaged or hand-made files can be queued like encoded ones.
    QString writeBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(source).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Items are met in the order added; mark picks which entry of job.settings converts the item.
    void add(const QString& file, int mark = 0, bool folder = false) { job.items.push_back({file, folder, mark}); }

    // Lists destination files only, sorted by name, so a whole list can be compared at once.
    QStringList written() const { return QDir(destination).entryList(QDir::Files, QDir::Name); }

    // Counts the beeps a run makes; the stop tests check the count.
    test::ScriptedModalUi ui;
    QString source;
    QString destination;
    BatchJob job;
};

// An EXIF block of Orientation 6 (big-endian TIFF, one field).
QByteArray turnedExif()
{
    return QByteArray("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
}

} // namespace

// Both sources map to LOW_a.jpg, so one of them takes the free name LOW_a 1.jpg. In sorted order
// the space sorts before the dot, which is why LOW_a 1.jpg is listed first.
TEST_F(BatchRunTest, SameBaseNamesTakeFreeNamesAndAnExistingFileKeepsItsBytes)
{
    add(write(QStringLiteral("a.tif"), ExportFormat::Tiff, picture({40, 30})));
    add(write(QStringLiteral("a.psd"), ExportFormat::Photoshop, picture({40, 30})));
    const BatchRunResult first = runBatch(job, {});
    EXPECT_EQ(first.written, 2);
    EXPECT_EQ(written(), (QStringList{QStringLiteral("LOW_a 1.jpg"), QStringLiteral("LOW_a.jpg")}));

    QFile::remove(QDir(destination).filePath(QStringLiteral("LOW_a 1.jpg")));
    QFile mine(QDir(destination).filePath(QStringLiteral("LOW_a.jpg")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    mine.write("the user's own file");
    mine.close();
    // The rerun meets LOW_a.jpg, which now holds the user's own bytes, and the freed LOW_a 1.jpg.
    // It fills LOW_a 1.jpg and then LOW_a 2.jpg, and leaves the existing file untouched.
    runBatch(job, {});
    EXPECT_EQ(written(), (QStringList{QStringLiteral("LOW_a 1.jpg"), QStringLiteral("LOW_a 2.jpg"), QStringLiteral("LOW_a.jpg")}));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("the user's own file"));
    // Each written picture gets its thumbnail.
    EXPECT_TRUE(ThumbnailCache::has(QDir(destination).filePath(QStringLiteral("LOW_a 2.jpg"))));
}

TEST_F(BatchRunTest, PassedOverItemsTakeNoNumberButCountInTheProgress)
{
    // Left mode 2 is the plain running number. Only one.png and three.png are written, as 1 and 2:
    // the damaged file, the missing file, the folder and the empty path use up no number. All six
    // still count in the progress: started is told 6 and itemDone runs once each, ending at 6 of
    // 6.
    job.settings[0].suffixMode = {2, 5, 5};
    add(write(QStringLiteral("one.png"), ExportFormat::Png, picture({10, 10})));
    add(writeBytes(QStringLiteral("damaged.png"), QByteArray("\x89PNG\r\n\x1a\nnot really", 18)));
    add(QDir(source).filePath(QStringLiteral("gone.png")));
    add(source, 0, true);
    add(QString());
    add(write(QStringLiteral("three.png"), ExportFormat::Png, picture({10, 10})));
    std::vector<std::pair<int, int>> progress;
    int started = -1;
    BatchRunHooks hooks;
    hooks.started = [&](int n) { started = n; };
    hooks.itemDone = [&](int i, int n) { progress.push_back({i, n}); };
    const BatchRunResult result = runBatch(job, hooks);
    EXPECT_EQ(written(), (QStringList{QStringLiteral("1_one.jpg"), QStringLiteral("2_three.jpg")}));
    EXPECT_EQ(result.failedWrites, 0);
    EXPECT_EQ(started, 6);
    ASSERT_EQ(progress.size(), 6u);
    EXPECT_EQ(progress.back(), std::make_pair(6, 6));
}

namespace {

// A JPEG whose frame header states 12 bits a sample: its scan is that of an 8-bit one, so a
// reader that took it would show noise, and none is taken.
QByteArray twelveBitJpeg(const QImage& picture)
{
    // Looks for the first baseline frame marker in Qt's encoding. With none, the result is empty,
    // and it is then written as an empty, unreadable file.
    QByteArray jpeg = test::qtBytes(picture, "jpeg");
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return {};
    jpeg[frame + 1] = char(0xc1); // extended sequential, the only kind with 12 bits
    // The sample precision byte follows the two-byte marker and the two-byte segment length, hence
    // frame + 4.
    jpeg[frame + 4] = char(12);
    return jpeg;
}

} // namespace

// Files a run cannot read (past the size limits, a sample depth no reader takes, damaged,
// gone since the run started) are listed in the order met and take no running number; empty
// cells and folders are not files and are not listed. With workers or without.
TEST_F(BatchRunTest, FilesThatCannotBeReadAreListedAndTakeNoNumber)
{
    // The wide PNG is 65535 by 2 pixels, past the size limits. All four unreadable paths must come
    // back in result.unread in the order added, while 1 and 2 still go to the two good files.
    job.settings[0].suffixMode = {2, 5, 5};
    add(write(QStringLiteral("one.png"), ExportFormat::Png, picture({10, 10})));
    QStringList unread;
    unread << writeBytes(QStringLiteral("wide.png"), test::qtBytes(picture({65535, 2}), "png"));
    unread << writeBytes(QStringLiteral("deep.jpg"), twelveBitJpeg(picture({16, 16})));
    unread << writeBytes(QStringLiteral("damaged.png"), QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    unread << QDir(source).filePath(QStringLiteral("gone.png"));
    for (const QString& file : unread)
        add(file);
    add(source, 0, true);
    add(QString());
    add(write(QStringLiteral("three.png"), ExportFormat::Png, picture({10, 10})));
    // One worker and three must agree on names, count and the order of the unread list, so a
    // pooled run may not reorder its reports.
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        // Earlier outputs are removed first; otherwise the second pass would find the names taken
        // and write under free numbered names.
        for (const QString& name : written())
            QFile::remove(QDir(destination).filePath(name));
        const BatchRunResult result = runBatch(job, {}, workers);
        EXPECT_EQ(written(), (QStringList{QStringLiteral("1_one.jpg"), QStringLiteral("2_three.jpg")}));
        EXPECT_EQ(result.written, 2);
        EXPECT_EQ(result.unread, unread);
    }
}

TEST_F(BatchRunTest, EachPictureUsesItsMarksSetting)
{
    // Mark 1 writes PNG named M1_, mark 3 writes TIFF with the default LOW_ text, and the unmarked
    // picture takes settings[0], whose default is JPEG.
    job.settings[1].format = 8; // PNG
    job.settings[1].suffixString[0] = QStringLiteral("M1");
    job.settings[3].format = 2; // TIFF
    add(write(QStringLiteral("u.png"), ExportFormat::Png, picture({10, 10})), 0);
    add(write(QStringLiteral("m.png"), ExportFormat::Png, picture({10, 10})), 1);
    add(write(QStringLiteral("t.png"), ExportFormat::Png, picture({10, 10})), 3);
    runBatch(job, {});
    EXPECT_EQ(written(), (QStringList{QStringLiteral("LOW_t.tif"), QStringLiteral("LOW_u.jpg"), QStringLiteral("M1_m.png")}));
    // The reader judges the format from the file's bytes, so this checks the content as well as
    // the extension.
    QImageReader reader(QDir(destination).filePath(QStringLiteral("M1_m.png")));
    EXPECT_EQ(reader.format(), QByteArray("png"));
}

TEST_F(BatchRunTest, KeepScaleEnlargesByTheResolutionsAndWritesTheNewOne)
{
    batchSetting& s = job.settings[0];
    s.setResolution = true;
    s.resKeepScale = true;
    s.format = 8;
    // Keep scale takes 72 dpi to the default 300 dpi, enlarging by about 300 / 72. So 100 by 50
    // becomes 416 by 208, with fractions dropped, and 300 dpi is written into the PNG.
    add(write(QStringLiteral("small.png"), ExportFormat::Png, picture({100, 50}, Qt::red, 72)));
    runBatch(job, {});
    const QImage out(QDir(destination).filePath(QStringLiteral("LOW_small.png")));
    EXPECT_EQ(out.size(), QSize(416, 208));
    EXPECT_EQ(qRound(out.dotsPerMeterX() * 0.0254), 300);
}

TEST_F(BatchRunTest, ScalingTable)
{
    const QImage source = picture({200, 100});
    // Mode 1 asks for pixels and mode 0 for percent. With proportions kept, 50 gives 50 by 25 in
    // pixels and 100 by 50 as 50 percent; without them, each side takes its own value. With
    // scaling off, width and height are ignored. Keep scale enlarges alike from 72 dpi or 0 and
    // halves from 600 dpi, and with keep scale off the picture stays 200 by 100.
    const struct {
        bool scaling;
        int mode;
        bool constrain;
        int w, h;
        bool keep;
        int res;
        QSize expected;
    } cases[] = {
        {true, 1, true, 50, 0, false, 72, {50, 25}},     {true, 1, false, 50, 40, false, 72, {50, 40}},
        {true, 0, true, 50, 0, false, 72, {100, 50}},    {true, 0, false, 50, 200, false, 72, {100, 200}},
        {false, 1, true, 50, 40, true, 72, {832, 416}},  {false, 1, true, 50, 40, true, 0, {832, 416}},
        {false, 1, true, 50, 40, true, 600, {100, 50}},  {false, 1, true, 50, 40, false, 72, {200, 100}},
    };
    for (const auto& c : cases) {
        batchSetting s;
        s.scaling = c.scaling;
        s.scalingMode = c.mode;
        s.constrainProportions = c.constrain;
        s.scalingWidth = c.w;
        s.scalingHeight = c.h;
        s.resKeepScale = c.keep;
        // The resolution comes in as an argument rather than from the picture, so each row can
        // vary it on the same source.
        EXPECT_EQ(scale(source, c.res, s).size(), c.expected) << c.scaling << c.mode << c.constrain << c.res;
    }
}

TEST_F(BatchRunTest, FlipComesBeforeTheTurn)
{
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(255, 0, 0));
    two.setPixel(1, 0, qRgb(0, 255, 0));
    batchSetting s;
    s.flip = true;
    s.flipMode = 1; // horizontal: green, red
    s.rotate = true;
    s.rotateMode = 0; // clockwise: the left pixel goes on top
    // Had the turn come first, red would end on top, and a horizontal flip of a one-pixel-wide
    // column changes nothing. Green on top therefore shows the flip ran first.
    const QImage result = flipRotate(two, s);
    ASSERT_EQ(result.size(), QSize(1, 2));
    EXPECT_EQ(result.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(result.pixel(0, 1), qRgb(255, 0, 0));
}

TEST_F(BatchRunTest, TheSourcesOwnProfileIsKeptOrLeftOut)
{
    // The non-empty check keeps the comparison below from passing on two empty profiles.
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    ASSERT_FALSE(p3.isEmpty());
    add(write(QStringLiteral("with.jpg"), ExportFormat::Jpeg, picture({16, 16}), p3));
    add(write(QStringLiteral("without.jpg"), ExportFormat::Jpeg, picture({16, 16})));
    // With the default profile mode 0, each output carries exactly the profile its source had, and
    // none where the source had none.
    runBatch(job, {});
    PictureImporter with(QDir(destination).filePath(QStringLiteral("LOW_with.jpg")));
    EXPECT_EQ(with.iccProfile(), p3);
    PictureImporter without(QDir(destination).filePath(QStringLiteral("LOW_without.jpg")));
    EXPECT_TRUE(without.iccProfile().isEmpty());

    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    // With embedding off, even the source's own profile is left out.
    job.settings[0].embedColorSyncProfile = false;
    runBatch(job, {});
    PictureImporter off(QDir(destination).filePath(QStringLiteral("LOW_with.jpg")));
    EXPECT_TRUE(off.iccProfile().isEmpty());
}

TEST_F(BatchRunTest, StopDuringTheSecondOfFivePicturesWritesTwoAndBeepsOnce)
{
    for (int i = 1; i <= 5; ++i)
        add(write(QStringLiteral("p%1.png").arg(i), ExportFormat::Png, picture({8, 8})));
    // With one worker and with four, output ends at the second picture and Stop beeps once.
    // itemDone reports only the first picture, so the second is written without a progress step of
    // its own.
    for (const int workers : {1, 4}) {
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        // Beeps are reset per worker count, so each pass must beep exactly once by itself.
        ui.beeps = 0;
        int done = 0;
        BatchRunHooks hooks;
        // Stop is pressed while the second picture is converted: the run sees it once that one is written.
        hooks.itemDone = [&](int, int) { ++done; };
        hooks.stopRequested = [&] { return done >= 1; };
        const BatchRunResult result = runBatch(job, hooks, workers);
        EXPECT_TRUE(result.stopped) << workers;
        EXPECT_EQ(written(), (QStringList{QStringLiteral("LOW_p1.jpg"), QStringLiteral("LOW_p2.jpg")})) << workers;
        EXPECT_EQ(ui.beeps, 1) << workers;
        EXPECT_EQ(done, 1) << workers;
    }
}

// A file synced to a busy disk must not hold the window: each file and its thumbnail are
// written off the window's thread, and the event loop goes on while a write waits.
TEST_F(BatchRunTest, FilesAndThumbnailsAreWrittenOffTheWindowsThreadWhileTheLoopGoesOn)
{
    for (int i = 1; i <= 3; ++i)
        add(write(QStringLiteral("p%1.png").arg(i), ExportFormat::Png, picture({16, 16})));
    // The decoders' one-time set-up writes a file of its own: done before the watch.
    PictureImporter(job.items[0].file).bounds();
    // Each pass runs with its own HeldWrite, and its two answers are checked: no write made on
    // this thread, and the loop seen turning during a write.
    for (const int workers : {1, 4}) {
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        test::HeldWrite held;
        const BatchRunResult result = runBatch(job, {}, workers);
        EXPECT_FALSE(held.onWindowThread()) << workers;
        EXPECT_TRUE(held.seenByTheLoop()) << workers;
        EXPECT_EQ(result.written, 3) << workers;
        const QStringList names{QStringLiteral("LOW_p1.jpg"), QStringLiteral("LOW_p2.jpg"), QStringLiteral("LOW_p3.jpg")};
        EXPECT_EQ(written(), names) << workers;
        // Every output's thumbnail must be in the cache once the run returns, for either worker
        // count.
        for (const QString& name : names)
            EXPECT_TRUE(ThumbnailCache::has(QDir(destination).filePath(name))) << qPrintable(name) << workers;
    }
}

// A worker made the thumbnail in its own heap: the window's thread, giving it back, waited
// there for workers busy in that heap.
TEST_F(BatchRunTest, AWrittenPicturesThumbnailIsLetGoOfOffTheWindowsThread)
{
    // Static because the cleanup below is a lambda with no captures, which QImage takes as a plain
    // function pointer. Atomic because another thread stores into it.
    static std::atomic<QThread*> letGoOn{nullptr};
    // The icon's pixels live in this buffer, freed only by the cleanup when the last QImage
    // sharing it goes. The cleanup records the thread it ran on.
    auto* pixels = new uchar[16 * 16 * 4];
    QImage icon(
        pixels, 16, 16, QImage::Format_RGB32,
        [](void* data) {
            letGoOn = QThread::currentThread();
            delete[] static_cast<uchar*>(data);
        },
        pixels);
    icon.fill(Qt::red);
    // The icon is moved in, so no copy stays here. By the time writePicture returns, the buffer
    // must already be freed, and on another thread than this one.
    EXPECT_FALSE(writePicture(destination, QStringLiteral("a.jpg"), QByteArray("bytes"), std::move(icon)).isEmpty());
    ASSERT_NE(letGoOn.load(), nullptr);
    EXPECT_NE(letGoOn.load(), QThread::currentThread());
}

TEST_F(BatchRunTest, WorkersWriteTheSameFilesUnderTheSameNames)
{
    // Two-digit numbers count every picture read, whatever its mark, and skip the broken fourth
    // item. pic1, pic2, pic3, pic5, pic6 and pic7 take 01 to 06, so pic7 is 06. Every third
    // picture has mark 2, whose setting writes a turned TIFF with the default LOW_ text, as
    // LOW_pic6.tif shows.
    job.settings[0].suffixMode = {3, 5, 5};
    job.settings[0].scaling = true;
    job.settings[0].scalingWidth = 37;
    job.settings[0].textEnable = true;
    job.settings[0].textString = QStringLiteral("Stamp");
    job.settings[0].textTransparency = 100;
    job.settings[2].format = 2;
    job.settings[2].rotate = true;
    for (int i = 1; i <= 9; ++i) {
        if (i == 4) {
            add(writeBytes(QStringLiteral("broken.jpg"), QByteArray("not a picture")));
            continue;
        }
        // Each source differs in width and colour, so a picture written under another's name would
        // not match byte for byte.
        QImage image(60 + i, 40, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 6, i * 25));
        add(write(QStringLiteral("pic%1.png").arg(i), ExportFormat::Png, image), i % 3 == 0 ? 2 : 0);
    }
    // The same job runs with one worker into out and with four into pooled. Both must hold the
    // same eight names (nine items less the broken one) with identical bytes.
    const QString alone = destination;
    runBatch(job, {}, 1);
    const QString pooled = home.file(QStringLiteral("pooled"));
    QDir().mkpath(pooled);
    job.destination = pooled;
    runBatch(job, {}, 4);
    const QStringList names = QDir(alone).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 8);
    EXPECT_TRUE(names.contains(QStringLiteral("06_pic7.jpg")));
    EXPECT_TRUE(names.contains(QStringLiteral("LOW_pic6.tif")));
    EXPECT_EQ(QDir(pooled).entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names) {
        QFile a(QDir(alone).filePath(name));
        QFile b(QDir(pooled).filePath(name));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll()) << qPrintable(name);
    }
}

TEST_F(BatchRunTest, AFailedWriteLeavesNoFileAndNoThumbnailAndTheRunGoesOn)
{
    add(write(QStringLiteral("a.png"), ExportFormat::Png, picture({8, 8})));
    add(write(QStringLiteral("b.png"), ExportFormat::Png, picture({8, 8})));
    // The destination is a file: nothing can be written into it.
    const QString blocked = home.file(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Every item fails to write, yet each still reaches itemDone and counts in failedWrites. No
    // thumbnail is cached for a path that was never written.
    job.destination = blocked;
    int done = 0;
    BatchRunHooks hooks;
    hooks.itemDone = [&](int, int) { ++done; };
    const BatchRunResult result = runBatch(job, hooks);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.failedWrites, 2);
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(ThumbnailCache::has(blocked + QStringLiteral("/LOW_a.jpg")));
}

// A size too large to make is no full disk: the run counts it apart, writes nothing for it and
// goes on.
TEST_F(BatchRunTest, ATargetTooLargeToMakeIsNotAFailedWrite)
{
    add(write(QStringLiteral("a.png"), ExportFormat::Png, picture({8, 8})));
    add(write(QStringLiteral("b.png"), ExportFormat::Png, picture({8, 8})));
    batchSetting& s = job.settings[0];
    s.scaling = true;
    s.scalingMode = 1;
    s.constrainProportions = false;
    s.scalingWidth = 30000; // 30000 x 30000 pixels: 3.6 GB
    s.scalingHeight = 30000;
    const BatchRunResult result = runBatch(job, BatchRunHooks());
    // Neither picture can be made at 30000 by 30000, so both count as unmade and none as failed,
    // and the destination stays empty.
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.unmade, 2);
    EXPECT_EQ(result.failedWrites, 0);
    EXPECT_TRUE(QDir(job.destination).entryList(QDir::Files).isEmpty());
}

TEST_F(BatchRunTest, QualityReachesJpegOnly)
{
    const QImage noisy = [] {
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x * 5 + y * 91) % 256));
        return image;
    }();
    add(write(QStringLiteral("n.png"), ExportFormat::Png, noisy));
    job.settings[0].quality = 0;
    // The extension part is set to its default so the names looked up below are known.
    job.settings[0].prefixMode = {1, 6, 6};
    runBatch(job, {});
    const qint64 low = QFileInfo(QDir(destination).filePath(QStringLiteral("LOW_n.jpg"))).size();
    job.settings[0].quality = 1024;
    // A new text keeps the second run off LOW_n.jpg, where it would otherwise take a numbered free
    // name.
    job.settings[0].suffixString[0] = QStringLiteral("HIGH");
    runBatch(job, {});
    const qint64 high = QFileInfo(QDir(destination).filePath(QStringLiteral("HIGH_n.jpg"))).size();
    // The noisy pattern makes the size gap certain: quality 0 must give a smaller JPEG than 1024.
    EXPECT_LT(low, high);

    // PNG ignores quality: even at 0 the pixels come back equal to the source.
    job.settings[0].format = 8;
    job.settings[0].quality = 0;
    job.settings[0].suffixString[0] = QStringLiteral("PNG0");
    runBatch(job, {});
    const QImage png(QDir(destination).filePath(QStringLiteral("PNG0_n.png")));
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), noisy);
}

TEST_F(BatchRunTest, AJpegDecodedReducedComesOutAtTheSizeOfTheWholePicture)
{
    QImage image(1001, 667, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    // The tall source is the same picture turned. whole.png gives the size that both JPEGs must
    // reach.
    add(write(QStringLiteral("big.jpg"), ExportFormat::Jpeg, image));
    add(write(QStringLiteral("tall.jpg"), ExportFormat::Jpeg, image.transformed(QTransform().rotate(90))));
    add(write(QStringLiteral("whole.png"), ExportFormat::Png, image));
    batchSetting& s = job.settings[0];
    s.scaling = true;
    s.scalingWidth = 300;
    s.format = 8;
    runBatch(job, {});
    // 667 / 1001 * 300 = 199.9: the rule cuts to 199 whatever size the decoder gave.
    EXPECT_EQ(QImage(QDir(destination).filePath(QStringLiteral("LOW_big.png"))).size(), QSize(300, 199));
    // The turned source gives the same numbers crosswise.
    EXPECT_EQ(QImage(QDir(destination).filePath(QStringLiteral("LOW_tall.png"))).size(), QSize(199, 300));
    EXPECT_EQ(QImage(QDir(destination).filePath(QStringLiteral("LOW_whole.png"))).size(), QSize(300, 199));
}

TEST_F(BatchRunTest, AnInstalledProfileIsEmbeddedAfterTheWriteTheFirstOneIncluded)
{
    // The temporary data folder sorts before /usr/share: its profile is the popup's first row.
    const QString icc = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("icc"));
    QDir().mkpath(icc);
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QFile profile(QDir(icc).filePath(QStringLiteral("a-first.icc")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(p3);
    profile.close();
    // installedProfileRows lists the profiles the popup offers. Its first row must name the file
    // just written, so index 0 below picks it.
    ASSERT_FALSE(installedProfileRows().isEmpty());
    ASSERT_TRUE(installedProfileRows().first().contains(profile.fileName()));

    add(write(QStringLiteral("plain.jpg"), ExportFormat::Jpeg, picture({16, 16})));
    // Mode 1 with profile 0 takes the first installed profile. The JPEG must carry its bytes
    // exactly and still get its thumbnail.
    job.settings[0].colorSyncProfileMode = 1;
    job.settings[0].colorSyncProfile = 0;
    runBatch(job, {});
    PictureImporter written(QDir(destination).filePath(QStringLiteral("LOW_plain.jpg")));
    EXPECT_EQ(written.iccProfile(), p3);
    EXPECT_TRUE(ThumbnailCache::has(QDir(destination).filePath(QStringLiteral("LOW_plain.jpg"))));
}

namespace {

// Mean of one channel (16 = red, 8 = green, 0 = blue).
double mean(const QImage& image, int shift)
{
    // Sums one 8-bit channel over every pixel, then divides by the pixel count; the shift picks
    // the channel out of the 32-bit pixel.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += (image.pixel(x, y) >> shift) & 0xff;
    return sum / (image.width() * image.height());
}

} // namespace

TEST_F(BatchRunTest, CameraRawFilesAreDevelopedWithTheirMarksRawSettings)
{
    // Four identical raw files differ only by mark, so any difference in their output comes from
    // the raw settings of marks 1 to 3.
    add(writeBytes(QStringLiteral("plain.nef"), test::dngBytes(64, 64, 2000, 2000, 2000)), 0);
    add(writeBytes(QStringLiteral("bright.nef"), test::dngBytes(64, 64, 2000, 2000, 2000)), 1);
    add(writeBytes(QStringLiteral("camera.nef"), test::dngBytes(64, 64, 2000, 2000, 2000)), 2);
    add(writeBytes(QStringLiteral("nored.nef"), test::dngBytes(64, 64, 2000, 2000, 2000)), 3);
    // Every mark writes PNG, so JPEG compression does not blur the compared means.
    for (batchSetting& s : job.settings)
        s.format = 8;
    // Brightness 150 must lift the green mean by more than 5 levels. Camera balance must raise red
    // over green by more than 0.2 in ratio. Red 0 must bring the red mean below a quarter of the
    // plain one.
    job.settings[1].rawBrightness = 150;
    job.settings[2].rawWhiteBalance = 2;
    job.settings[3].rawRed = 0; // the decoder still gets a factor it can use
    runBatch(job, {});
    const QImage plain(QDir(destination).filePath(QStringLiteral("LOW_plain.png")));
    const QImage bright(QDir(destination).filePath(QStringLiteral("LOW_bright.png")));
    const QImage camera(QDir(destination).filePath(QStringLiteral("LOW_camera.png")));
    const QImage nored(QDir(destination).filePath(QStringLiteral("LOW_nored.png")));
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(bright.isNull());
    ASSERT_FALSE(camera.isNull());
    ASSERT_FALSE(nored.isNull());
    EXPECT_GT(mean(bright, 8), mean(plain, 8) + 5);
    // The camera's balance doubles red against green.
    EXPECT_GT(mean(camera, 16) / mean(camera, 8), mean(plain, 16) / mean(plain, 8) + 0.2);
    EXPECT_LT(mean(nored, 16), mean(plain, 16) / 4);
}

// A camera-raw file without its picture data is passed over as any file that does not open:
// only the whole ones, the flat one too, are written.
TEST_F(BatchRunTest, RawFilesWithoutTheirDataArePassedOver)
{
    QStringList expected;
    int index = 0;
    // Each row says whether its bytes hold a picture. Only those rows are expected, under LOW_
    // names, sorted to match written().
    for (const test::RawFileCase& row : test::wholeAndDamagedRawFiles()) {
        const QString name = QStringLiteral("case%1").arg(index++);
        add(writeBytes(name + QStringLiteral(".dng"), row.bytes));
        if (row.picture)
            expected << QStringLiteral("LOW_") + name + QStringLiteral(".jpg");
    }
    expected.sort();
    const BatchRunResult result = runBatch(job, {});
    EXPECT_EQ(written(), expected);
    // Damaged raw files count neither as failed writes nor as unmade.
    EXPECT_EQ(result.failedWrites, 0);
    EXPECT_EQ(result.unmade, 0);
}

TEST_F(BatchRunTest, AFifoNamedLikeARawFileIsPassedOverWithoutWaiting)
{
    const QString fifo = QDir(source).filePath(QStringLiteral("trap.nef"));
    // Opening a FIFO for reading blocks until a writer opens it, and none ever will, so the run
    // must get past it without that wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The second source's name has a newline, quotes and letters outside ASCII. The output keeps
    // them all and differs only in its text part and extension.
    const QString odd = QStringLiteral("line\nbreak ünï \"quoted\".png");
    add(fifo);
    add(write(odd, ExportFormat::Png, picture({8, 8})));
    runBatch(job, {});
    EXPECT_EQ(written(), QStringList{QStringLiteral("LOW_line\nbreak ünï \"quoted\".jpg")});
}

TEST_F(BatchRunTest, SourcesWithNamesNearTheLongestAreConvertedUnderShortenedNames)
{
    // 252 and 255 bytes: "LOW_" before them makes a name no folder takes.
    const QString letters = QString(124, QChar(0x00E4)) + QStringLiteral(".png");
    const QString plain = QString(251, u'L') + QStringLiteral(".png");
    // 124 two-byte letters plus the extension make 252 bytes in UTF-8, and the plain name is 255.
    // Adding LOW_ would give 256 and 259.
    ASSERT_EQ(QFile::encodeName(letters).size(), 252);
    add(write(letters, ExportFormat::Png, picture({8, 8})));
    add(write(plain, ExportFormat::Png, picture({8, 8})));
    // The second run finds the shortened names taken, so its two names also carry the free-name
    // counter and must still fit in 255 bytes.
    for (int run = 1; run <= 2; ++run) {
        const BatchRunResult result = runBatch(job, {});
        EXPECT_EQ(result.written, 2) << "run " << run;
        EXPECT_EQ(result.failedWrites, 0) << "run " << run;
    }
    const QStringList names = written();
    ASSERT_EQ(names.size(), 4);
    for (const QString& name : names) {
        EXPECT_LE(QFile::encodeName(name).size(), 255) << name.toStdString();
        EXPECT_TRUE(name.startsWith(QLatin1String("LOW_"))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QLatin1String(".jpg"))) << name.toStdString();
        // Cut between two letters, never inside one.
        EXPECT_EQ(QString::fromUtf8(QFile::encodeName(name)), name);
        EXPECT_FALSE(QImage(QDir(destination).filePath(name)).isNull()) << name.toStdString();
    }
    // Exactly two, one per source, both from the second run.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const QString& n) { return n.endsWith(QLatin1String(" 1.jpg")); }),
              2);
}

// "Other:" asks for the colours of an installed profile: a format that holds a profile gets
// them with it embedded; one that cannot gets sRGB, as every reader takes a file without a
// profile (numbers of the profile written untagged showed several percent off). Either way the
// file is written (a run of such a mark once lost every picture of it).
TEST_F(BatchRunTest, AnInstalledProfileReachesEveryFormat)
{
    const QString icc = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("icc"));
    QDir().mkpath(icc);
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QFile profile(QDir(icc).filePath(QStringLiteral("a-first.icc")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(p3);
    profile.close();
    const QColor colour(200, 60, 30);
    // inP3 is the source colour in Display P3 numbers, which a tagged file must store. The assert
    // makes sure red moves by more than 10, so tagged and untagged outputs can be told apart.
    const QRgb inP3 = QColorSpace(QColorSpace::SRgb).transformationToColorSpace(QColorSpace::DisplayP3).map(colour.rgb());
    ASSERT_GT(qAbs(qRed(inP3) - colour.red()), 10) << "the conversion must show";

    add(write(QStringLiteral("plain.png"), ExportFormat::Png, picture({16, 16}, colour)));
    // The destination is not cleared between formats: each row adds a file under its own
    // extension, and eleven files must be there at the end.
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        batchSetting& s = job.settings[0];
        s.format = exportFormatIndex(row.format);
        s.colorSyncProfileMode = 1;
        s.colorSyncProfile = 0;
        const BatchRunResult result = runBatch(job, {});
        EXPECT_EQ(result.written, 1);
        EXPECT_EQ(result.failedWrites, 0);
        const QString path = QDir(destination).filePath(QStringLiteral("LOW_plain.") + QLatin1String(row.extension));
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_TRUE(ThumbnailCache::has(path));
        if (row.format == ExportFormat::ApplePict)
            continue; // written, never read by the program: its export tests read it back
        PictureImporter written(path);
        const QImage pixels = written.makePicture();
        ASSERT_FALSE(pixels.isNull());
        // Formats that hold a profile must carry the P3 bytes and P3 numbers. The others must
        // carry no profile and the sRGB numbers. Either way, each channel may be off by up to 6
        // levels.
        const bool tagged = exportCapabilities(row.format).iccProfile;
        EXPECT_EQ(written.iccProfile(), tagged ? p3 : QByteArray());
        if (row.format == ExportFormat::MacPaint)
            continue; // black and white only
        const QRgb centre = pixels.pixel(8, 8);
        const QRgb expected = tagged ? inP3 : colour.rgb();
        EXPECT_NEAR(qRed(centre), qRed(expected), 6);
        EXPECT_NEAR(qGreen(centre), qGreen(expected), 6);
        EXPECT_NEAR(qBlue(centre), qBlue(expected), 6);
    }
    EXPECT_EQ(written().size(), 11);
}

// However many workers, the decodes never hold more pixels than the pool's budget: here one
// picture at a time, every picture still written.
TEST_F(BatchRunTest, ATinyPixelBudgetIsNeverExceededAndEveryPictureIsWritten)
{
    const QSize size(64, 48);
    for (int i = 1; i <= 8; ++i)
        add(write(QStringLiteral("p%1.png").arg(i), ExportFormat::Png, picture(size)));
    // The budget is exactly one picture's pixels, so decodes must go one at a time even with four
    // workers: eight admissions, and a peak of one picture.
    const qint64 onePicture = qint64(size.width()) * size.height();
    DecodePool pool(4, onePicture);
    const BatchRunResult result = runBatch(job, {}, 4, pool);
    EXPECT_EQ(result.written, 8);
    EXPECT_EQ(pool.admissions(), 8);
    EXPECT_EQ(pool.peakAdmitted(), onePicture);
}

// Stop while every worker is busy elsewhere (a latch holds the pool's one thread): the picture
// the run waits for is still made and written, none of those queued behind it is started.
TEST_F(BatchRunTest, StopStartsNoQueuedPicture)
{
    for (int i = 1; i <= 6; ++i)
        add(write(QStringLiteral("p%1.png").arg(i), ExportFormat::Png, picture({16, 16})));
    DecodePool pool(1, 1000000);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // A task that waits on the latch takes the pool's single thread, so every decode the run asks
    // for queues behind it.
    pool.start(pool.newBatch(), [&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    });
    bool stop = false;
    BatchRunHooks hooks;
    // The first poll answers yes and schedules the release 20 ms later on the event loop. The
    // latch opens only if the run keeps the loop turning while it waits for p1.
    hooks.stopRequested = [&] {
        if (!stop) {
            stop = true;
            // The latch opens once the run has seen Stop.
            QTimer::singleShot(20, [&] {
                std::lock_guard lock(mutex);
                released = true;
                changed.notify_all();
            });
        }
        return stop;
    };
    const BatchRunResult result = runBatch(job, hooks, 4, pool);
    // The latch task and queued work must be over before the checks, and before the locals
    // captured by reference go out of scope.
    pool.waitForDone();
    EXPECT_TRUE(result.stopped);
    // Only p1, the picture already waited for, is written and admitted. p2 to p6 never start, and
    // Stop beeps once.
    EXPECT_EQ(written(), QStringList{QStringLiteral("LOW_p1.jpg")});
    EXPECT_EQ(pool.admissions(), 1);
    EXPECT_EQ(ui.beeps, 1);
}

// A JPEG decoded reduced straight into the scaler's format comes out as the whole picture
// decoded and scaled would: upright by its EXIF orientation, at the rule's size, its profile
// kept, its pixels within a level or two.
TEST_F(BatchRunTest, AReducedJpegDecodeGivesThePicturesOfTheWholeDecode)
{
    // A gradient with 100-pixel blue squares has edges and slopes that a wrong reduction or a
    // missed turn would spoil.
    QImage stored(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            stored.setPixel(x, y, qRgb(x * 255 / 1200, y * 255 / 800, (x / 100 + y / 100) % 2 ? 220 : 40));
    const QString path = QDir(source).filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(stored.save(path, "JPEG", 95));
    // Orientation 6 and an sRGB profile are added after saving. The upright picture is therefore
    // 800 by 1200, and the profile must reach the PNG.
    ASSERT_TRUE(test::addMetadata(path, {{"Exif.Image.Orientation", "6"}}, test::srgbProfileBytes()));
    add(path);
    batchSetting& s = job.settings[0];
    s.scaling = true;
    s.format = 8;
    s.embedColorSyncProfile = true;
    s.colorSyncProfileMode = 0;
    // Each run's PNG is compared with the full decode scaled by PictureScaler to the same size. It
    // must match that size exactly and differ by less than 2 levels on average.
    for (const int longer : {300, 150, 61}) {
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        s.scalingWidth = longer;
        runBatch(job, {}, 4);
        PictureImporter written(QDir(destination).filePath(QStringLiteral("LOW_turned.png")));
        const QImage picture = written.makePicture();
        PictureImporter whole(path);
        ASSERT_EQ(whole.bounds(), QSize(800, 1200));
        const QSize size = PictureScaler::SizeInPixels(whole.bounds(), longer);
        const QImage expected = PictureScaler::ScaleInPixels(whole.makePicture(), size.width(), size.height());
        ASSERT_EQ(picture.size(), size) << longer;
        EXPECT_LT(test::meanDifference(picture, expected), 2.0) << longer;
        EXPECT_EQ(written.iccProfile(), test::srgbProfileBytes()) << longer;
    }
}

namespace {

// Colours in 16 bits no 8-bit value gives, alpha from opaque through partial to clear.
QImage richPicture(bool alpha)
{
    // Red and green step by 2503 and 3901 per column and row, and blue is fixed at 40009. With
    // alpha, the columns split in three: opaque, partly clear at 30001, and clear.
    QImage picture(18, 12, QImage::Format_RGBA64);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = QRgba64::fromRgba64(quint16(1001 + 2503 * x), quint16(3003 + 3901 * y), 40009,
                                          alpha ? quint16(x < 6 ? 65535 : x < 12 ? 30001 : 0) : quint16(65535));
    }
    return picture;
}

} // namespace

// A run into PNG or TIFF keeps the sources' transparency and 16 bits through the scaling,
// the turn and the stamp; into JPEG it writes opaque 8-bit colour.
TEST_F(BatchRunTest, TransparencyAndDepthAreKeptWhereTheFormatHoldsThem)
{
    const struct {
        const char* name;
        bool alpha;
        int depth;
    } sources[] = {{"clear.png", true, 8}, {"deep.png", false, 16}, {"deep-clear.tif", true, 16}};
    // Every source is written from the same samples, at its own depth and with or without alpha.
    for (const auto& from : sources)
        ASSERT_TRUE(test::writeSamples(richPicture(from.alpha), from.depth, from.alpha,
                                       QDir(source).filePath(QLatin1String(from.name))));
    const struct {
        int format;
        const char* extension;
        bool keeps;
    } targets[] = {{8, "png", true}, {2, "tif", true}, {0, "jpg", false}};
    // Each target gets a clean destination and the three sources again. PNG (8) and TIFF (2) keep
    // depth and alpha; JPEG (0) does not.
    for (const auto& target : targets) {
        SCOPED_TRACE(target.extension);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        job.items.clear();
        for (const auto& from : sources)
            add(QDir(source).filePath(QLatin1String(from.name)));
        batchSetting& s = job.settings[0];
        s.format = target.format;
        s.scaling = true;
        s.scalingMode = 1;
        s.constrainProportions = true;
        s.scalingWidth = 9; // half the size: resampled
        s.rotate = true;
        s.rotateMode = 0;
        s.textEnable = true;
        s.textString = QStringLiteral("K");
        s.textPlacement = 0;
        s.textTransparency = 100;
        EXPECT_EQ(runBatch(job, {}).written, 3);
        for (const auto& from : sources) {
            SCOPED_TRACE(from.name);
            const QString out = QDir(destination).filePath(QStringLiteral("LOW_")
                                                           + QFileInfo(QLatin1String(from.name)).completeBaseName()
                                                           + '.' + QLatin1String(target.extension));
            const auto read = test::samplesOf(out);
            ASSERT_TRUE(read);
            // Scaled to 9 by 6 and then turned clockwise, every output is 6 by 9.
            EXPECT_EQ(read->pixels.size(), QSize(6, 9));
            // Alpha survives only where both target and source have it. Depth stays the source's
            // in PNG and TIFF and drops to 8 in JPEG.
            EXPECT_EQ(read->alpha, target.keeps && from.alpha);
            EXPECT_EQ(read->depth, target.keeps ? from.depth : 8);
            if (!target.keeps || !from.alpha)
                continue;
            // Turned clockwise, the clear third is at the bottom, the opaque one at the top: no
            // dark fringe where they meet, the colour as it was.
            const auto pixel = [&](int x, int y) {
                return reinterpret_cast<const QRgba64*>(read->pixels.constScanLine(y))[x];
            };
            // The last column's bottom pixel must be fully clear and its top one nearly opaque, as
            // the turn requires.
            EXPECT_EQ(pixel(5, 8).alpha(), 0);
            EXPECT_GT(pixel(5, 0).alpha(), 65000);
            // Every pixel of the column that is not nearly clear must keep blue at 40009. The
            // tolerance is 64 at 16 bits and 300 at 8 bits, where one 8-bit step is 257 in 16-bit
            // terms.
            for (int y = 0; y < 9; ++y) {
                if (pixel(5, y).alpha() > 2000)
                    EXPECT_NEAR(pixel(5, y).blue(), 40009, from.depth == 16 ? 64 : 300) << y;
            }
        }
    }
}

// What a run would lose is found by each picture's own setting, and a stop ends the look.
TEST_F(BatchRunTest, WhatARunWouldLoseFollowsEachPicturesFormat)
{
    const QString clear = QDir(source).filePath(QStringLiteral("clear.png"));
    const QString deep = QDir(source).filePath(QStringLiteral("deep.tif"));
    ASSERT_TRUE(test::writeSamples(richPicture(true), 8, true, clear));
    ASSERT_TRUE(test::writeSamples(richPicture(false), 16, false, deep));
    const QString plain = write(QStringLiteral("plain.jpg"), ExportFormat::Jpeg, picture({20, 10}));
    const QString inks = QDir(source).filePath(QStringLiteral("inks.jpg"));
    ASSERT_TRUE(test::writeFile(inks, test::inkJpegBytes(16, 16, test::cmykProfileBytes(), true)));
    const struct {
        int unmarked; // the format of unmarked pictures
        int marked;   // of the pictures of mark 1
        bool transparency;
        bool deepChannels;
    } cases[] = {
        {8, 8, false, false}, // PNG holds it all
        {0, 8, true, false},  // JPEG for the clear picture, PNG for the deep one
        {8, 0, false, true},
        {0, 0, true, true},
        {9, 9, false, true},  // Targa holds alpha, not 16 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unmarked * 10 + c.marked);
        // Each row queues the same four sources: the plain JPEG and clear PNG unmarked, the deep
        // TIFF and inks JPEG with mark 1. Each setting's format then decides for its own pictures.
        job.items.clear();
        add(plain);
        add(clear);
        add(deep, 1);
        add(inks, 1); // no format keeps inks
        job.settings[0].format = c.unmarked;
        job.settings[1].format = c.marked;
        // The atomic is the stop flag. At false the look goes through every picture; the one set
        // to true ends it before anything is found.
        const std::atomic<bool> going{false};
        const StoredPixels lost = lostByRun(job, going);
        EXPECT_EQ(lost.transparency, c.transparency);
        EXPECT_EQ(lost.deepChannels, c.deepChannels);
        EXPECT_TRUE(lost.cmyk);
        const std::atomic<bool> stopped{true};
        const StoredPixels none = lostByRun(job, stopped);
        EXPECT_FALSE(none.any());
    }
}

// A run writes a JPEG's own segments (a thermal camera's measurements...) byte for byte into
// a JPEG of the picture as the file lays it out, stamped or not; the look before the run finds
// every other setting that loses them: another format, a scale, a flip or turn, Keep Scale
// at another resolution, a file turned upright by its orientation.
TEST_F(BatchRunTest, AJpegsOwnSegmentsReachOnlyAJpegOfItsPixelsAsStored)
{
    QImage pixels(48, 32, QImage::Format_RGB32);
    pixels.fill(QColor(90, 140, 200));
    pixels.setDotsPerMeterX(qRound(72 / 0.0254));
    pixels.setDotsPerMeterY(qRound(72 / 0.0254));
    // Both sources carry the camera's segments. The turned one also carries the orientation block,
    // so its pixels are stored turned.
    const QString upright = writeBytes(QStringLiteral("thermal.jpg"), test::jpegWithSegments(pixels, test::cameraSegments()));
    const QString turned = writeBytes(QStringLiteral("turned.jpg"), test::jpegWithSegments(pixels, test::cameraSegments(), turnedExif()));
    // Stray bytes after an upright EXIF block; and more segments than any copy carries.
    const QByteArray uprightExif("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x01\0\0\0\0\0\0", 26);
    const QString stray = writeBytes(QStringLiteral("stray.jpg"),
                                     test::jpegWithSegments(pixels, test::strayBytes() + test::cameraSegments(), uprightExif));
    const QString pastTheBound = writeBytes(QStringLiteral("big.jpg"), test::jpegWithSegments(pixels, test::segmentsPastTheBound()));
    // Carried means the output holds the segments byte for byte. ByChange means a setting moves
    // the pixel grid and they are lost. ByFormat means the format cannot hold them, also reported
    // in byFormat. Uncarried means more are present than a copy carries, reported apart as
    // uncarriedSegments.
    enum Lost { Carried, ByChange, ByFormat, Uncarried };
    const struct {
        const char* name;
        std::function<void(batchSetting&)> set;
        bool storedTurned;
        Lost lost;
        QString source = {}; // another source than the upright or turned one
    } rows[] = {
        {"JPEG of a file with stray bytes before them", [](batchSetting&) {}, false, Carried, stray},
        {"PNG of a file with stray bytes before them", [](batchSetting& s) { s.format = 8; }, false, ByFormat, stray},
        {"JPEG of a file with more of them than are carried", [](batchSetting&) {}, false, Uncarried, pastTheBound},
        {"JPEG", [](batchSetting&) {}, false, Carried},
        {"JPEG stamped", [](batchSetting& s) { s.textEnable = true; s.textString = QStringLiteral("cold"); }, false, Carried},
        {"JPEG kept at its own resolution", [](batchSetting& s) { s.resKeepScale = true; s.resolution = 72; }, false, Carried},
        {"JPEG scaled", [](batchSetting& s) { s.scaling = true; s.scalingWidth = 24; }, false, ByChange},
        {"JPEG kept at another resolution", [](batchSetting& s) { s.resKeepScale = true; s.resolution = 144; }, false, ByChange},
        {"JPEG flipped", [](batchSetting& s) { s.flip = true; }, false, ByChange},
        {"JPEG turned", [](batchSetting& s) { s.rotate = true; }, false, ByChange},
        {"JPEG of a file stored turned", [](batchSetting&) {}, true, ByChange},
        {"PNG", [](batchSetting& s) { s.format = 8; }, false, ByFormat},
        {"TIFF", [](batchSetting& s) { s.format = 2; }, false, ByFormat},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        job.items.clear();
        // A row's own source wins; otherwise the row takes the turned or the upright file.
        add(!row.source.isEmpty() ? row.source : row.storedTurned ? turned : upright);
        // Settings are reset for each row so no change leaks into the next; format 0 is JPEG.
        job.settings[0] = batchSetting();
        job.settings[0].format = 0;
        row.set(job.settings[0]);
        const std::atomic<bool> going{false};
        StoredPixels byFormat;
        const StoredPixels lost = lostByRun(job, going, &byFormat);
        EXPECT_EQ(lost.ownSegments, row.lost == ByChange || row.lost == ByFormat);
        EXPECT_EQ(lost.uncarriedSegments, row.lost == Uncarried);
        EXPECT_EQ(byFormat.ownSegments, row.lost == ByFormat);
        // Whatever the look reported, the run writes one file. Its bytes must hold the segments
        // whole when carried, and none of them otherwise.
        EXPECT_EQ(runBatch(job, {}).written, 1);
        ASSERT_EQ(written().size(), 1);
        const QByteArray bytes = test::contents(QDir(destination).filePath(written().front()));
        if (row.lost == Carried)
            EXPECT_TRUE(bytes.contains(test::cameraSegments()));
        else
            EXPECT_TRUE(test::holdsNoneOf(bytes));
    }
    // A source without segments, or not a JPEG, loses none.
    job.items.clear();
    add(write(QStringLiteral("plain.jpg"), ExportFormat::Jpeg, pixels));
    add(write(QStringLiteral("plain.png"), ExportFormat::Png, pixels));
    job.settings[0].format = 8;
    // Neither the segment-free JPEG nor the PNG, both written as PNG, reports lost segments.
    EXPECT_FALSE(lostByRun(job, std::atomic<bool>{false}).ownSegments);
}

// A JPEG's Photoshop resources reach a JPEG, TIFF or Photoshop file written on its pixel grid;
// a run that scales, flips or turns it, or writes a format that cannot hold them, loses them.
TEST_F(BatchRunTest, AJpegsPhotoshopResourcesReachOnlyAFileOfItsPixelsAsStored)
{
    QImage pixels(48, 32, QImage::Format_RGB32);
    pixels.fill(QColor(90, 140, 200));
    // Two JPEGs carry an editor's resources, one of them stored turned.
    const QString upright = writeBytes(QStringLiteral("edited.jpg"), test::jpegWithImageResources(pixels));
    const QString turned = writeBytes(QStringLiteral("turned.jpg"), test::jpegWithImageResources(pixels, turnedExif()));
    enum Lost { Carried, ByChange, ByFormat };
    const struct {
        const char* name;
        std::function<void(batchSetting&)> set;
        bool storedTurned;
        Lost lost;
    } rows[] = {
        {"JPEG", [](batchSetting&) {}, false, Carried},
        {"JPEG kept at its own resolution", [](batchSetting& s) { s.resKeepScale = true; s.resolution = 200; }, false, Carried},
        {"TIFF", [](batchSetting& s) { s.format = 2; }, false, Carried},
        {"Photoshop", [](batchSetting& s) { s.format = 3; }, false, Carried},
        {"JPEG scaled", [](batchSetting& s) { s.scaling = true; s.scalingWidth = 24; }, false, ByChange},
        {"TIFF flipped", [](batchSetting& s) { s.format = 2; s.flip = true; }, false, ByChange},
        {"JPEG of a file stored turned", [](batchSetting&) {}, true, ByChange},
        {"PNG", [](batchSetting& s) { s.format = 8; }, false, ByFormat},
    };
    // Only the resources other than IPTC are compared here.
    const QList<QByteArray> resources = test::resourcesBesideIptc(test::editorsImageResources());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        job.items.clear();
        add(row.storedTurned ? turned : upright);
        job.settings[0] = batchSetting();
        job.settings[0].format = 0;
        row.set(job.settings[0]);
        const std::atomic<bool> going{false};
        StoredPixels byFormat;
        const StoredPixels lost = lostByRun(job, going, &byFormat);
        EXPECT_EQ(lost.imageResources, row.lost != Carried);
        EXPECT_EQ(byFormat.imageResources, row.lost == ByFormat);
        EXPECT_EQ(runBatch(job, {}).written, 1);
        ASSERT_EQ(written().size(), 1);
        const QString file = QDir(destination).filePath(written().front());
        // A lost set must leave no trace: the text checked for must appear nowhere in the output's
        // bytes.
        if (row.lost != Carried) {
            EXPECT_FALSE(test::contents(file).contains("Path 1"));
            continue;
        }
        QList<QByteArray> carried = test::resourcesBesideIptc(test::imageResourcesIn(file));
        QList<QByteArray> expected = resources;
        // A Photoshop file states the resolution in its own resource.
        if (job.settings[0].format == 3) {
            const auto resolution = [](const QByteArray& resource) { return resource.mid(4, 2) == "\x03\xed"; };
            carried.removeIf(resolution);
            expected.removeIf(resolution);
        }
        EXPECT_EQ(carried, expected);
    }
}

// What another program keeps behind a JPEG's end, IPTC only its Photoshop block holds and a
// TIFF's Photoshop tag reach a file of the pixels as stored, byte for byte; a run that changes
// the grid or writes a format that cannot hold them says it drops them, by name.
TEST_F(BatchRunTest, WhatLiesBesideAPicturesPixelsReachesOnlyAFileOfItsPixelsAsStored)
{
    QImage pixels(48, 32, QImage::Format_RGB32);
    pixels.fill(QColor(90, 140, 200));
    pixels.setDotsPerMeterX(qRound(72 / 0.0254));
    pixels.setDotsPerMeterY(qRound(72 / 0.0254));
    // The first source has bytes after the JPEG's end. The second holds IPTC only inside its
    // Photoshop block. The third is a TIFF whose Photoshop tag holds the editor's resources.
    const QString trailer =
        writeBytes(QStringLiteral("stereo.jpg"), test::jpegWithSegments(pixels, {}) + test::jpegTrailer());
    const QString hidden = writeBytes(QStringLiteral("hidden.jpg"),
                                      test::jpegWithSegments(pixels, test::photoshopSegments(test::resourcesHidingIptc("MeSa"))));
    ExportOptions options;
    options.imageResources = test::editorsImageResources();
    const QString tiff = writeBytes(QStringLiteral("editors.tif"), encodePicture(ExportFormat::Tiff, pixels, options));
    const auto hasTrailer = [](const QString& file) { return test::contents(file).endsWith(test::jpegTrailer()); };
    const auto hasHidden = [](const QString& file) {
        return test::imageResourcesIn(file).contains(test::hiddenIptcResources());
    };
    const auto hasTiffs = [](const QString& file) {
        return test::imageResourcesIn(file).contains(test::resourcesBesideIptc(test::editorsImageResources()).first());
    };
    enum Lost { Carried, ByChange, ByFormat };
    const struct {
        const char* name;
        QString source;
        std::function<void(batchSetting&)> set;
        Lost lost;
        // A member pointer picks which StoredPixels flag a row is about, so one loop checks
        // trailer, hidden IPTC and TIFF tag alike.
        bool StoredPixels::*item;
        std::function<bool(const QString&)> carried;
    } rows[] = {
        {"trailer into JPEG", trailer, [](batchSetting&) {}, Carried, &StoredPixels::trailer, hasTrailer},
        {"trailer into JPEG scaled", trailer, [](batchSetting& s) { s.scaling = true; s.scalingWidth = 24; }, ByChange,
         &StoredPixels::trailer, hasTrailer},
        {"trailer into TIFF", trailer, [](batchSetting& s) { s.format = 2; }, ByFormat, &StoredPixels::trailer,
         hasTrailer},
        {"hidden IPTC into JPEG", hidden, [](batchSetting&) {}, Carried, &StoredPixels::unreadIptc, hasHidden},
        {"hidden IPTC into Photoshop", hidden, [](batchSetting& s) { s.format = 3; }, Carried, &StoredPixels::unreadIptc,
         hasHidden},
        {"hidden IPTC into JPEG flipped", hidden, [](batchSetting& s) { s.flip = true; }, ByChange,
         &StoredPixels::unreadIptc, hasHidden},
        {"hidden IPTC into PNG", hidden, [](batchSetting& s) { s.format = 8; }, ByFormat, &StoredPixels::unreadIptc,
         hasHidden},
        {"TIFF's tag into TIFF", tiff, [](batchSetting& s) { s.format = 2; }, Carried, &StoredPixels::imageResources,
         hasTiffs},
        {"TIFF's tag into JPEG", tiff, [](batchSetting&) {}, Carried, &StoredPixels::imageResources, hasTiffs},
        {"TIFF's tag into PNG", tiff, [](batchSetting& s) { s.format = 8; }, ByFormat, &StoredPixels::imageResources,
         hasTiffs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        job.items.clear();
        add(row.source);
        job.settings[0] = batchSetting();
        job.settings[0].format = 0;
        row.set(job.settings[0]);
        const std::atomic<bool> going{false};
        StoredPixels byFormat;
        const StoredPixels lost = lostByRun(job, going, &byFormat);
        EXPECT_EQ(lost.*row.item, row.lost != Carried);
        EXPECT_EQ(byFormat.*row.item, row.lost == ByFormat);
        // Losing the trailer must also report furtherPictures, and carrying it must not.
        if (row.item == &StoredPixels::trailer) {
            EXPECT_EQ(lost.furtherPictures, row.lost != Carried);
        }
        EXPECT_EQ(runBatch(job, {}).written, 1);
        ASSERT_EQ(written().size(), 1);
        // The row's own check reads the output and must be true exactly when the item was carried.
        EXPECT_EQ(row.carried(QDir(destination).filePath(written().front())), row.lost == Carried);
    }
}
