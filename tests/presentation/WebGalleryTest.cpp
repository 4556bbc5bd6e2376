/*
 * Runs the web gallery export inside a temporary home. Pictures written as PNG into a source
 * folder become JPEG thumbnails and images under the destination's thumbnails and images folders.
 * Each written picture adds a "name.jpg width height" entry to imageArray. The tests cover the
 * sizes chosen, names kept unique across both folders by GalleryNames, never overwriting existing
 * files or writing through linked gallery folders, and when the stop hook is polled. They also
 * cover folders and unreadable items, writing off the window's thread, and placing index.html
 * without replacing a page that is not the gallery's own.
 */
#include "presentation/WebGallery.h"
#include "presentation/WebPage.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/thumbnails/ThumbnailCache.h"

#include "tests/support/HeldWrite.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class WebGalleryTest : public test::TempHomeTest {
protected:
    // The destination starts empty and the job points at it, so every test sees only what its own
    // run writes.
    void SetUp() override
    {
        source = home.file(QStringLiteral("source"));
        destination = home.file(QStringLiteral("gallery"));
        QDir().mkpath(source);
        QDir().mkpath(destination);
        job.destination = destination;
    }

    // A picture file named as given; its contents are PNG whatever the name says.
    QString picture(const QString& name, QSize size = QSize(30, 20))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 30));
        const QString path = QDir(source).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Writes a file that begins like a PNG but ends before its header is complete, so it cannot be
    // read. The length 16 is given explicitly because the bytes contain zero bytes.
    QString damaged(const QString& name)
    {
        const QString path = QDir(source).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        return path;
    }

    void add(const QString& file, bool folder = false) { job.items.push_back({file, folder, 0}); }

    // A picture keeps one name in both folders, so a test can look up either file of a pair by the
    // same name.
    QString thumbnail(const QString& name) const { return QDir(destination).filePath(QStringLiteral("thumbnails/") + name); }
    QString image(const QString& name) const { return QDir(destination).filePath(QStringLiteral("images/") + name); }

    static QSize sizeOf(const QString& path)
    {
        // Reads only the header; a missing or unreadable file gives an invalid QSize, which then
        // fails the comparison.
        QImageReader reader(path);
        return reader.size();
    }

    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        // A missing file reads as empty, so the comparison against the expected text fails instead
        // of throwing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString source;
    QString destination;
    WebGalleryJob job;
};

} // namespace

TEST_F(WebGalleryTest, ThumbnailsFitTheirSizeAndImagesAreOnlyReduced)
{
    struct Case {
        QSize picture;
        QSize thumbnail;
        QSize image;
    };
    const Case cases[] = {
        {{3000, 2000}, {100, 66}, {640, 426}},
        {{500, 300}, {100, 60}, {500, 300}},
        {{640, 480}, {100, 75}, {640, 480}},
        {{40, 80}, {50, 100}, {40, 80}},
    };
    QStringList expected;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("p%1x%2").arg(c.picture.width()).arg(c.picture.height());
        add(picture(name + QStringLiteral(".png"), c.picture));
        // The entry uses the .jpg name and the image's size, not the thumbnail's.
        expected << name + QStringLiteral(".jpg ") + QString::number(c.image.width()) + u' ' + QString::number(c.image.height());
    }
    test::ScriptedModalUi ui;
    const WebGalleryResult result = runWebGallery(job, {});
    EXPECT_EQ(result.imageArray, expected);
    EXPECT_EQ(result.failedWrites, 0);
    for (const Case& c : cases) {
        const QString name = QStringLiteral("p%1x%2.jpg").arg(c.picture.width()).arg(c.picture.height());
        EXPECT_EQ(sizeOf(thumbnail(name)), c.thumbnail) << qPrintable(name);
        EXPECT_EQ(sizeOf(image(name)), c.image) << qPrintable(name);
        EXPECT_EQ(QImageReader(image(name)).format(), QByteArray("jpeg"));
        // Every written file, thumbnail and image alike, is expected to be known to the thumbnail
        // cache.
        EXPECT_TRUE(ThumbnailCache::has(thumbnail(name)));
        EXPECT_TRUE(ThumbnailCache::has(image(name)));
    }
}

// A file synced to a busy disk must not hold the window: the pictures are encoded and written,
// with their thumbnails, off the window's thread, and the event loop goes on while a write waits.
TEST_F(WebGalleryTest, PicturesAreWrittenOffTheWindowsThreadWhileTheLoopGoesOn)
{
    for (const char* name : {"a.png", "b.png", "c.png"})
        add(picture(QString::fromLatin1(name)));
    // The decoders' one-time set-up writes a file of its own: done before the watch.
    PictureImporter(job.items[0].file).bounds();
    test::ScriptedModalUi ui;
    test::HeldWrite held;
    const WebGalleryResult result = runWebGallery(job, {});
    EXPECT_FALSE(held.onWindowThread());
    EXPECT_TRUE(held.seenByTheLoop());
    EXPECT_EQ(result.imageArray,
              (QStringList{QStringLiteral("a.jpg 30 20"), QStringLiteral("b.jpg 30 20"), QStringLiteral("c.jpg 30 20")}));
    // Writing on another thread must still register both files of each pair with the cache.
    for (const QString name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}) {
        EXPECT_TRUE(ThumbnailCache::has(thumbnail(name))) << qPrintable(name);
        EXPECT_TRUE(ThumbnailCache::has(image(name))) << qPrintable(name);
    }
}

// Each case starts from emptied folders plus its existing files. After each take, the returned
// name is written into thumbnails, so the next take sees it as used. A name clashes if it exists
// in either folder: images/x(1).jpg makes the second x skip to x(2), and images/b.jpg alone pushes
// b to b(1).
TEST_F(WebGalleryTest, ClashingNamesAreNumberedUntilFreeInBothFolders)
{
    const QString thumbs = QDir(destination).filePath(QStringLiteral("thumbnails"));
    const QString images = QDir(destination).filePath(QStringLiteral("images"));
    QDir().mkpath(thumbs);
    QDir().mkpath(images);
    struct Case {
        QStringList existing; // paths below the destination
        QStringList cleaned;
        QStringList taken;
    };
    const Case cases[] = {
        {{}, {"x.jpg", "x.jpg", "x.jpg"}, {"x.jpg", "x(1).jpg", "x(2).jpg"}},
        {{"thumbnails/a.jpg"}, {"a.jpg"}, {"a(1).jpg"}},
        {{"images/x(1).jpg"}, {"x.jpg", "x.jpg"}, {"x.jpg", "x(2).jpg"}},
        {{"images/b.jpg"}, {"b.jpg"}, {"b(1).jpg"}},
        // the counter goes on over a free name between clashes of one name, and starts again
        // at a clash of another
        {{}, {"x.jpg", "x.jpg", "y.jpg", "x.jpg", "y.jpg"}, {"x.jpg", "x(1).jpg", "y.jpg", "x(2).jpg", "y(1).jpg"}},
    };
    for (const Case& c : cases) {
        QDir(thumbs).removeRecursively();
        QDir(images).removeRecursively();
        QDir().mkpath(thumbs);
        QDir().mkpath(images);
        for (const QString& path : c.existing)
            writeBytes(QDir(destination).filePath(path), "old");
        GalleryNames names(thumbs, images);
        QStringList taken;
        for (const QString& cleaned : c.cleaned) {
            taken << names.take(cleaned);
            writeBytes(QDir(thumbs).filePath(taken.back()), "new");
        }
        EXPECT_EQ(taken, c.taken) << qPrintable(c.cleaned.join(u','));
    }
}

TEST_F(WebGalleryTest, ARunNeverReplacesAFileAlreadyInTheDestination)
{
    // thumbnails/a.jpg and images/x(1).jpg exist beforehand, and every source becomes a .jpg
    // whatever its extension. So a.tif becomes a(1).jpg, and the three x files become x.jpg, then
    // x(2).jpg past the existing x(1), then x(3).jpg. Neither old file is touched, and no image
    // a.jpg or thumbnail x(1).jpg is made to pair with them.
    writeBytes(thumbnail(QStringLiteral("a.jpg")), "someone's thumbnail");
    writeBytes(image(QStringLiteral("x(1).jpg")), "someone's image");
    for (const char* name : {"a.tif", "x.tif", "x.psd", "x.png"})
        add(picture(QString::fromLatin1(name)));
    test::ScriptedModalUi ui;
    const WebGalleryResult result = runWebGallery(job, {});
    EXPECT_EQ(result.imageArray, (QStringList{QStringLiteral("a(1).jpg 30 20"), QStringLiteral("x.jpg 30 20"),
                                              QStringLiteral("x(2).jpg 30 20"), QStringLiteral("x(3).jpg 30 20")}));
    EXPECT_EQ(bytesOf(thumbnail(QStringLiteral("a.jpg"))), QByteArray("someone's thumbnail"));
    EXPECT_EQ(bytesOf(image(QStringLiteral("x(1).jpg"))), QByteArray("someone's image"));
    EXPECT_FALSE(QFile::exists(image(QStringLiteral("a.jpg"))));
    EXPECT_FALSE(QFile::exists(thumbnail(QStringLiteral("x(1).jpg"))));
}

TEST_F(WebGalleryTest, StopIsReadAfterEachFileAndEndsTheRunAfterTheFifthOfTwelve)
{
    // The hook returns true on its fifth call. Five pairs are written, yet progress stops at 4, so
    // stop is read after the fifth file is written and before its progress is reported. The run
    // then ends with five entries and one beep.
    for (int i = 1; i <= 12; ++i)
        add(picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'))));
    int polls = 0;
    std::vector<int> progress;
    WebGalleryHooks hooks;
    hooks.started = [&](int n) { EXPECT_EQ(n, 12); };
    hooks.itemDone = [&](int i, int) { progress.push_back(i); };
    hooks.stopRequested = [&] { return ++polls == 5; };
    test::ScriptedModalUi ui;
    const WebGalleryResult result = runWebGallery(job, hooks);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(result.imageArray.size(), 5);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
    // Counting the files in each folder confirms that nothing was written for the seven pictures
    // left unprocessed.
    EXPECT_EQ(QDir(thumbnail(QString())).entryList(QDir::Files).size(), 5);
    EXPECT_EQ(QDir(image(QString())).entryList(QDir::Files).size(), 5);
}

TEST_F(WebGalleryTest, FoldersCountInProgressButAreNotPolledAndUnreadableFilesGetNothing)
{
    // None of the four items yields a picture: a folder, an empty path, a truncated PNG and a path
    // that does not exist. Progress is reported for all four, but the stop hook is read only
    // twice. Nothing lands in images, while the thumbnails folder still exists.
    const QString sub = QDir(source).filePath(QStringLiteral("sub"));
    QDir().mkpath(sub);
    add(sub, true);
    add(QString());
    add(damaged(QStringLiteral("broken.png")));
    add(QDir(source).filePath(QStringLiteral("gone.png")));
    int polls = 0;
    std::vector<int> progress;
    WebGalleryHooks hooks;
    hooks.itemDone = [&](int i, int) { progress.push_back(i); };
    hooks.stopRequested = [&] { ++polls; return false; };
    test::ScriptedModalUi ui;
    const WebGalleryResult result = runWebGallery(job, hooks);
    EXPECT_TRUE(result.imageArray.isEmpty());
    EXPECT_EQ(result.failedWrites, 0);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(QFileInfo(thumbnail(QString())).isDir());
    EXPECT_TRUE(QDir(image(QString())).isEmpty());

    // With an empty imageArray, the page written to index.html has no table row for a picture.
    const QString page = writeGalleryPage(destination, WebPage::makePage(WebPage::PageOptions(), result.imageArray));
    EXPECT_EQ(page, QDir(destination).filePath(QStringLiteral("index.html")));
    EXPECT_FALSE(bytesOf(page).contains("<tr valign"));
}

TEST_F(WebGalleryTest, PicturesThatCannotBeWrittenGetNoEntryAndLeaveNoHalfPair)
{
    // A plain file named images blocks the images folder, so the picture's write fails. It is
    // counted in failedWrites, and no thumbnail is left behind without its image.
    writeBytes(QDir(destination).filePath(QStringLiteral("images")), "a file where the folder should be");
    add(picture(QStringLiteral("a.png")));
    test::ScriptedModalUi ui;
    const WebGalleryResult result = runWebGallery(job, {});
    EXPECT_TRUE(result.imageArray.isEmpty());
    EXPECT_EQ(result.failedWrites, 1);
    EXPECT_FALSE(QFile::exists(thumbnail(QStringLiteral("a.jpg"))));
}

TEST_F(WebGalleryTest, ThePageReplacesOnlyAPageOfOurs)
{
    // The existing index.html is not a gallery page, so it is left alone and the page goes to
    // index 1.html. A second write finds index 1.html holding the gallery's own page and replaces
    // it in place instead of moving on to a further name. When index.html is a dangling link, the
    // page still goes to index 1.html, and the link is neither followed nor replaced.
    const QString index = QDir(destination).filePath(QStringLiteral("index.html"));
    writeBytes(index, "<html><body>the owner's own page</body></html>\n");
    const QByteArray first = WebPage::makePage(WebPage::PageOptions(), {QStringLiteral("a.jpg 10 10")});
    EXPECT_EQ(writeGalleryPage(destination, first), QDir(destination).filePath(QStringLiteral("index 1.html")));
    EXPECT_EQ(bytesOf(index), QByteArray("<html><body>the owner's own page</body></html>\n"));

    const QByteArray second = WebPage::makePage(WebPage::PageOptions(), {QStringLiteral("b.jpg 10 10")});
    EXPECT_EQ(writeGalleryPage(destination, second), QDir(destination).filePath(QStringLiteral("index 1.html")));
    EXPECT_EQ(bytesOf(QDir(destination).filePath(QStringLiteral("index 1.html"))), second);

    QFile::remove(index);
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/target.html"), index));
    EXPECT_EQ(writeGalleryPage(destination, second), QDir(destination).filePath(QStringLiteral("index 1.html")));
    EXPECT_TRUE(QFileInfo(index).isSymLink());
}

TEST_F(WebGalleryTest, ARunNeverWritesThroughAGalleryFolderThatIsALink)
{
    const QString picked = picture(QStringLiteral("a.png"));
    // For each gallery folder in turn, the destination's folder is a symbolic link to a folder
    // outside it. galleryFolderLeadingOut names that folder, the run counts one failed write, and
    // the outside folder stays empty, hidden entries included. A destination with real folders
    // gives an empty name.
    for (const QString name : {QStringLiteral("thumbnails"), QStringLiteral("images")}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = home.file(QStringLiteral("gallery with linked ") + name);
        const QString elsewhere = home.file(QStringLiteral("elsewhere ") + name);
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(QFile::link(elsewhere, QDir(target).filePath(name)));
        EXPECT_EQ(galleryFolderLeadingOut(target), name);
        // The job is reused across iterations, so its destination and items are reset each time.
        job.destination = target;
        job.items.clear();
        add(picked);
        const WebGalleryResult result = runWebGallery(job, {});
        EXPECT_EQ(result.failedWrites, 1);
        EXPECT_TRUE(result.imageArray.isEmpty());
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    EXPECT_EQ(galleryFolderLeadingOut(destination), QString());
}

// A big JPEG is decoded reduced, yet its image and thumbnail have the sizes the whole picture
// gives, and the same picture within a few levels.
TEST_F(WebGalleryTest, ABigJpegDecodedReducedGivesTheSizesAndColoursOfTheWholePicture)
{
    // A 2001×1333 gradient, red along x and green along y, gives colours that depend on position,
    // so a shifted or wrongly scaled decode would show at the sampled points. With bounds 300 and
    // 100, 1333·300/2001 = 199.9 gives 199, and 1333·100/2001 = 66.6 gives 66.
    QImage whole(2001, 1333, QImage::Format_RGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            whole.setPixel(x, y, qRgb(x * 255 / whole.width(), y * 255 / whole.height(), 90));
    const QString path = QDir(source).filePath(QStringLiteral("big.jpg"));
    ASSERT_TRUE(whole.save(path, "JPEG", 95));
    add(path);
    job.imageSize = 300;
    job.thumbSize = 100;
    test::ScriptedModalUi ui;
    const WebGalleryResult result = runWebGallery(job, {});
    ASSERT_EQ(result.imageArray, QStringList{QStringLiteral("big.jpg 300 199")});
    EXPECT_EQ(sizeOf(thumbnail(QStringLiteral("big.jpg"))), QSize(100, 66));
    const QImage written = QImage(image(QStringLiteral("big.jpg"))).convertToFormat(QImage::Format_RGB32);
    // The reference is the full picture smoothly scaled to the same 300×199. Each channel may
    // differ by up to 8 levels, allowing for JPEG loss and the reduced decode.
    const QImage expected = whole.scaled(300, 199, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const QPoint at : {QPoint(10, 10), QPoint(150, 100), QPoint(290, 190)}) {
        const QColor a = written.pixelColor(at);
        const QColor b = expected.pixelColor(at);
        EXPECT_NEAR(a.red(), b.red(), 8) << at.x();
        EXPECT_NEAR(a.green(), b.green(), 8) << at.x();
        EXPECT_NEAR(a.blue(), b.blue(), 8) << at.x();
    }
}
