#include "platform/thumbnails/ThumbnailCache.h"
#include "platform/export/ProfileChunks.h"
#include "platform/pictures/ColorRule.h"
#include "platform/runtime/AtomicFile.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvara;

namespace {

class ThumbnailCacheTest : public test::TempHomeTest {};

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A small JPEG with a known modification time.
QString makePicture(const QString& path, qint64 mtime = 1700000000)
{
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(solid(30, 20, Qt::blue).save(path, "JPEG"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
    return path;
}

void setMTime(const QString& path, qint64 mtime)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
}

mode_t modeOf(const QString& path)
{
    struct stat st;
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<WriteStep> stepsSeen;
WriteStep stopAt = WriteStep::TemporaryMade;

void noteStep(WriteStep step)
{
    stepsSeen.push_back(step);
}

void stopAtTheChosenStep(WriteStep step)
{
    if (step == stopAt)
        test::stopForKill();
}

} // namespace

TEST(ThumbnailCache, UrisAreEscapedAsGLibEscapesThem)
{
    struct Row {
        QByteArray path;
        QByteArray uri;
    };
    const Row rows[] = {
        {"/home/user/My Photos/a#b%c;d[e].jpg", "file:///home/user/My%20Photos/a%23b%25c%3Bd%5Be%5D.jpg"},
        {"/photos/\xC3\xA9t\xC3\xA9.jpg", "file:///photos/%C3%A9t%C3%A9.jpg"}, // e-acute in UTF-8
        {"/photos/\xE9t\xE9.jpg", "file:///photos/%E9t%E9.jpg"},                 // Latin-1 bytes, not UTF-8
        {"/kept/!$&'()*+,-.:=@_~", "file:///kept/!$&'()*+,-.:=@_~"},
        {"/escaped/\"<>?\\^`{|}]", "file:///escaped/%22%3C%3E%3F%5C%5E%60%7B%7C%7D%5D"},
        {"/ctl/\x01\x1F\x7F", "file:///ctl/%01%1F%7F"},
        {"/", "file:///"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ThumbnailCache::fileUri(row.path), row.uri) << row.path.toStdString();
    EXPECT_EQ(ThumbnailCache::fileUri(QStringLiteral("/photos/\u00e9t\u00e9.jpg")),
              QByteArray("file:///photos/%C3%A9t%C3%A9.jpg"));
}

TEST_F(ThumbnailCacheTest, EntriesAreNamedByTheMd5OfTheUri)
{
    // md5 of the URI text, computed outside the program (md5sum).
    struct Row {
        QString path;
        const char* md5;
    };
    const Row rows[] = {
        {QStringLiteral("/home/jens/photos/dog.jpg"), "2c92f2a90f7cbdb45c94673834623984"},
        {QStringLiteral("/home/user/My Photos/a#b%c;d[e].jpg"), "206930075b11a10bf0d5b7c75560b0c3"},
        {QStringLiteral("/photos/\u00e9t\u00e9.jpg"), "d7b32daa7731e87e3f19aea5befb8afb"},
    };
    const QString normal = home.file(QStringLiteral("cache")) + QStringLiteral("/thumbnails/normal");
    EXPECT_EQ(ThumbnailCache::folder(), normal);
    for (const Row& row : rows)
        EXPECT_EQ(ThumbnailCache::entryPath(row.path), normal + "/" + row.md5 + ".png");
}

TEST_F(ThumbnailCacheTest, CacheFolderFallsBackToTheHomeCache)
{
    const QString fallback = home.path() + QStringLiteral("/.cache/thumbnails/normal");
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/cache")}) {
        qputenv("XDG_CACHE_HOME", value);
        EXPECT_EQ(ThumbnailCache::folder(), fallback) << value.toStdString();
    }
}

TEST_F(ThumbnailCacheTest, WrittenEntryHoldsTheFittedPictureAndTheKeys)
{
    qputenv("XDG_CACHE_HOME", home.file(QStringLiteral("fresh/cache")).toUtf8()); // folders made by us
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/a b;#.jpg")));
    const QByteArray before = bytesOf(picture);

    ASSERT_TRUE(ThumbnailCache::write(picture, solid(128, 85, Qt::red)));

    const QString entry = ThumbnailCache::entryPath(picture);
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(modeOf(entry), 0600u);
    EXPECT_EQ(modeOf(ThumbnailCache::folder()), 0700u);
    EXPECT_EQ(modeOf(QFileInfo(ThumbnailCache::folder()).path()), 0700u);
    EXPECT_EQ(modeOf(home.file(QStringLiteral("fresh/cache"))), 0700u);
    EXPECT_EQ(QDir(ThumbnailCache::folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(entry).fileName()});

    // IHDR: bit depth 8, colour type 6 (RGBA).
    const QByteArray png = bytesOf(entry);
    ASSERT_GT(png.size(), 26);
    EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(int(png[24]), 8);
    EXPECT_EQ(int(png[25]), 6);
    // The pixels are deflated at zlib's fastest level (FLEVEL 0 in the stream's header):
    // a folder of thumbnails is not held up by their compression.
    const qsizetype idat = png.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    EXPECT_EQ((uchar(png[idat + 5]) >> 6), 0);

    const QImage stored(entry);
    EXPECT_EQ(stored.size(), QSize(128, 85));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(ThumbnailCache::fileUri(picture)));
    EXPECT_TRUE(stored.text(QStringLiteral("Thumb::URI")).endsWith(QStringLiteral("/a%20b%3B%23.jpg")));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Size")), QString::number(before.size()));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Mimetype")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(stored.text(QStringLiteral("Software")), QStringLiteral("Kelvara"));
    EXPECT_EQ(stored.text(QStringLiteral("X-Kelvara::ColorRule")), QString::number(ColorRule::kRevision));

    // The picture file is left exactly as it was.
    EXPECT_EQ(bytesOf(picture), before);
    EXPECT_EQ(QFileInfo(picture).lastModified().toSecsSinceEpoch(), 1700000000);

    const QImage back = ThumbnailCache::read(picture);
    ASSERT_EQ(back.size(), QSize(128, 85));
    EXPECT_EQ(back.pixel(60, 40), qRgba(255, 0, 0, 255));
}

TEST_F(ThumbnailCacheTest, EntryIsValidOnlyWhileTheModificationTimeMatches)
{
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/cat.jpg")));
    EXPECT_FALSE(ThumbnailCache::has(picture)); // no entry yet
    ASSERT_TRUE(ThumbnailCache::write(picture, solid(128, 128, Qt::green)));
    EXPECT_TRUE(ThumbnailCache::has(picture));

    setMTime(picture, 1700000001);
    EXPECT_FALSE(ThumbnailCache::has(picture));
    EXPECT_TRUE(ThumbnailCache::read(picture).isNull());

    setMTime(picture, 1700000000);
    EXPECT_TRUE(ThumbnailCache::has(picture));

    QFile::remove(picture);
    EXPECT_FALSE(ThumbnailCache::has(picture));
}

TEST_F(ThumbnailCacheTest, DamagedOrForeignEntriesAreNotThumbnails)
{
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/owl.jpg")));
    const QString entry = ThumbnailCache::entryPath(picture);
    QDir().mkpath(ThumbnailCache::folder());

    struct Row {
        const char* what;
        std::function<void()> plant;
    };
    const Row rows[] = {
        {"not a PNG", [&] {
             QFile f(entry);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not a picture at all");
         }},
        {"truncated PNG", [&] {
             ASSERT_TRUE(ThumbnailCache::write(picture, solid(64, 64, Qt::red)));
             const QByteArray whole = bytesOf(entry);
             QFile f(entry);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(whole.left(whole.size() / 2));
         }},
        {"no MTime key", [&] {
             QFile::remove(entry);
             ASSERT_TRUE(solid(64, 64, Qt::red).save(entry, "PNG"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.plant();
        EXPECT_FALSE(ThumbnailCache::has(picture));
    }
}

TEST_F(ThumbnailCacheTest, WriteRefusesWhatIsNoThumbnailOfAFile)
{
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/fox.jpg")));
    struct Row {
        const char* what;
        QString file;
        QImage fitted;
    };
    const Row rows[] = {
        {"no picture", picture, QImage()},
        {"wider than 128", picture, solid(129, 20, Qt::red)},
        {"taller than 128", picture, solid(20, 129, Qt::red)},
        {"missing file", home.file(QStringLiteral("Pictures/none.jpg")), solid(20, 20, Qt::red)},
        {"a folder", home.file(QStringLiteral("Pictures")), solid(20, 20, Qt::red)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(ThumbnailCache::write(row.file, row.fitted));
        EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(row.file)));
    }
}

TEST_F(ThumbnailCacheTest, LastWriterWinsAndALinkInPlaceIsReplacedNotFollowed)
{
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/elk.jpg")));
    const QString bystander = home.file(QStringLiteral("bystander.txt"));
    {
        QFile f(bystander);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QDir().mkpath(ThumbnailCache::folder());
    ASSERT_TRUE(QFile::link(bystander, ThumbnailCache::entryPath(picture)));

    ASSERT_TRUE(ThumbnailCache::write(picture, solid(100, 50, Qt::red)));
    ASSERT_TRUE(ThumbnailCache::write(picture, solid(50, 100, Qt::blue)));

    EXPECT_EQ(bytesOf(bystander), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(ThumbnailCache::entryPath(picture)).isSymLink());
    const QImage back = ThumbnailCache::read(picture);
    EXPECT_EQ(back.size(), QSize(50, 100));
    EXPECT_EQ(back.pixel(10, 10), qRgba(0, 0, 255, 255));
}

TEST_F(ThumbnailCacheTest, EntriesFollowARenameOrMove)
{
    const QString before = makePicture(home.file(QStringLiteral("Pictures/one.jpg")));
    const QString after = home.file(QStringLiteral("Desktop/two [b].jpg"));
    ASSERT_TRUE(ThumbnailCache::write(before, solid(128, 64, Qt::red)));
    ASSERT_TRUE(QFile::rename(before, after));

    ThumbnailCache::rekey(before, after);

    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(before)));
    const QImage moved = ThumbnailCache::read(after);
    ASSERT_EQ(moved.size(), QSize(128, 64));
    EXPECT_EQ(QImage(ThumbnailCache::entryPath(after)).text(QStringLiteral("Thumb::URI")),
              QString::fromLatin1(ThumbnailCache::fileUri(after)));
    EXPECT_EQ(modeOf(ThumbnailCache::entryPath(after)), 0600u);
}

TEST_F(ThumbnailCacheTest, EntriesOfAMovedFolderFollowIt)
{
    const QString from = home.file(QStringLiteral("Pictures/trip"));
    const QString to = home.file(QStringLiteral("Desktop/trip 2"));
    const QString deep = makePicture(from + QStringLiteral("/day 1/beach.jpg"));
    const QString stale = makePicture(from + QStringLiteral("/stale.jpg"));
    ASSERT_TRUE(ThumbnailCache::write(deep, solid(64, 64, Qt::red)));
    ASSERT_TRUE(ThumbnailCache::write(stale, solid(64, 64, Qt::red)));
    setMTime(stale, 1700000500); // edited after its thumbnail was made
    ASSERT_TRUE(QDir().rename(from, to));

    ThumbnailCache::rekey(from, to);

    EXPECT_TRUE(ThumbnailCache::has(to + QStringLiteral("/day 1/beach.jpg")));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(deep)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(stale)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(to + QStringLiteral("/stale.jpg"))));
}

TEST_F(ThumbnailCacheTest, ForgetDropsTheEntriesOfAFileOrAFolder)
{
    const QString single = makePicture(home.file(QStringLiteral("Pictures/single.jpg")));
    const QString inside = makePicture(home.file(QStringLiteral("Pictures/album/inner/x.jpg")));
    const QString other = makePicture(home.file(QStringLiteral("Pictures/other.jpg")));
    for (const QString& p : {single, inside, other})
        ASSERT_TRUE(ThumbnailCache::write(p, solid(32, 32, Qt::red)));

    ThumbnailCache::forget(single);
    ThumbnailCache::forget(home.file(QStringLiteral("Pictures/album")));

    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(single)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(inside)));
    EXPECT_TRUE(ThumbnailCache::has(other));
}

TEST_F(ThumbnailCacheTest, AnotherProgramsEntryCountsAndFollowsAMoveAsRgba)
{
    const QString before = makePicture(home.file(QStringLiteral("Pictures/theirs.jpg")));
    const QString after = home.file(QStringLiteral("Pictures/moved.jpg"));
    QDir().mkpath(ThumbnailCache::folder());
    QImage theirs = solid(128, 96, Qt::yellow); // saved without alpha, as some thumbnailers do
    theirs.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(ThumbnailCache::fileUri(before)));
    theirs.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1700000000"));
    theirs.setText(QStringLiteral("Software"), QStringLiteral("a file manager"));
    ASSERT_TRUE(theirs.save(ThumbnailCache::entryPath(before), "PNG"));
    ASSERT_EQ(int(bytesOf(ThumbnailCache::entryPath(before))[25]), 2); // RGB

    const QImage read = ThumbnailCache::read(before);
    ASSERT_EQ(read.size(), QSize(128, 96));
    EXPECT_TRUE(read.hasAlphaChannel());
    EXPECT_EQ(read.pixel(3, 3), qRgba(255, 255, 0, 255));

    ASSERT_TRUE(QFile::rename(before, after));
    ThumbnailCache::rekey(before, after);
    const QByteArray png = bytesOf(ThumbnailCache::entryPath(after));
    ASSERT_GT(png.size(), 26);
    EXPECT_EQ(int(png[25]), 6); // RGBA
    EXPECT_EQ(QImage(ThumbnailCache::entryPath(after)).text(QStringLiteral("Thumb::URI")),
              QString::fromLatin1(ThumbnailCache::fileUri(after)));
    EXPECT_TRUE(ThumbnailCache::has(after));
}

TEST_F(ThumbnailCacheTest, EntryCarriesOnlyTheKeysOfTheCache)
{
    const QString picture = makePicture(home.file(QStringLiteral("commented.jpg")));
    QImage fitted = solid(128, 96, Qt::green);
    fitted.setText(QStringLiteral("Comment"), QString(300 * 1024, QLatin1Char('c')));
    fitted.setText(QStringLiteral("Thumb::Image::Width"), QStringLiteral("9999"));
    fitted.setText(QStringLiteral("Software"), QStringLiteral("another program"));
    ASSERT_TRUE(ThumbnailCache::write(picture, fitted));

    const QString entry = ThumbnailCache::entryPath(picture);
    // The cache's four keys, and who made the entry under which colour rule.
    const QStringList expected{QStringLiteral("Software"),    QStringLiteral("Thumb::MTime"),
                               QStringLiteral("Thumb::Mimetype"), QStringLiteral("Thumb::Size"),
                               QStringLiteral("Thumb::URI"),  QStringLiteral("X-Kelvara::ColorRule")};
    QStringList keys = QImage(entry).textKeys();
    keys.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(QImage(entry).text(QStringLiteral("Software")), QStringLiteral("Kelvara"));
    EXPECT_LT(QFileInfo(entry).size(), 64 * 1024);

    // Moving the file rewrites its entry with the same keys.
    const QString moved = home.file(QStringLiteral("moved.jpg"));
    ASSERT_TRUE(QFile::rename(picture, moved));
    ThumbnailCache::rekey(picture, moved);
    keys = QImage(ThumbnailCache::entryPath(moved)).textKeys();
    keys.sort();
    EXPECT_EQ(keys, expected);
}

// A FIFO in an entry's place (or a stalled mount) must not hold the reading worker: the
// entry is opened only as a regular file, without blocking.
TEST_F(ThumbnailCacheTest, AFifoAtAnEntryIsNoThumbnailAndDoesNotBlock)
{
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/owl.jpg")));
    const QString entry = ThumbnailCache::entryPath(picture);
    QDir().mkpath(ThumbnailCache::folder());
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);

    auto reading = std::async(std::launch::async, [&] { return ThumbnailCache::read(picture); });
    // Not a measure of speed: only a way out for a reader stuck in the FIFO, which a writer
    // opening and closing it sets free.
    const bool returned = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) {
        const int writer = ::open(QFile::encodeName(entry).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(returned);
    EXPECT_TRUE(reading.get().isNull());
}

TEST_F(ThumbnailCacheTest, StartUpRemovesTheTemporariesOfKilledWritersOnly)
{
    const QString folder = ThumbnailCache::folder();
    ASSERT_TRUE(QDir().mkpath(folder));
    auto plant = [&](const QString& name) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a PNG");
    };
    plant(QStringLiteral(".kelvara-write-Dead01"));
    plant(QStringLiteral(".kelvara-write-Busy01"));
    plant(QStringLiteral(".other-program-Ab3dEf.png"));
    QFile busy(QDir(folder).filePath(QStringLiteral(".kelvara-write-Busy01")));
    ASSERT_TRUE(busy.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);

    ThumbnailCache::removeStaleTemporaries();
    const QString picture = makePicture(home.file(QStringLiteral("a.jpg")));
    ASSERT_TRUE(ThumbnailCache::write(picture, solid(64, 64, Qt::red)));

    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    const QString entry = QFileInfo(ThumbnailCache::entryPath(picture)).fileName();
    QStringList expected{QStringLiteral(".kelvara-write-Busy01"), QStringLiteral(".other-program-Ab3dEf.png"), entry};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(ThumbnailCache::has(picture));
}

// A folder of thumbnails must not wait for the disk once per entry; the entry is still
// written whole or not at all, so a writer killed at any step leaves the old entry readable.
TEST_F(ThumbnailCacheTest, AnEntryIsWrittenWithoutWaitingForTheDiskYetAKillLeavesTheOldOne)
{
    const QString picture = makePicture(home.file(QStringLiteral("Pictures/elk.jpg")));
    ASSERT_TRUE(ThumbnailCache::write(picture, solid(100, 50, Qt::red)));

    stepsSeen.clear();
    setWriteStepWatcher(&noteStep);
    ASSERT_TRUE(ThumbnailCache::write(picture, solid(100, 50, Qt::green)));
    setWriteStepWatcher(nullptr);
    EXPECT_EQ(stepsSeen, (std::vector<WriteStep>{WriteStep::TemporaryMade, WriteStep::HalfWritten, WriteStep::Written}));

    for (const WriteStep step : {WriteStep::TemporaryMade, WriteStep::HalfWritten, WriteStep::Written}) {
        stopAt = step;
        setWriteStepWatcher(&stopAtTheChosenStep);
        ASSERT_TRUE(test::killedWhereItStops([&] { ThumbnailCache::write(picture, solid(100, 50, Qt::blue)); }))
            << "step " << int(step);
        setWriteStepWatcher(nullptr);
        const QImage back = ThumbnailCache::read(picture);
        ASSERT_EQ(back.size(), QSize(100, 50)) << "step " << int(step);
        EXPECT_EQ(back.pixel(10, 10), qRgba(0, 255, 0, 255)) << "step " << int(step);
    }
}

namespace {

// The entry an earlier version of this program made (no colour-rule revision), or another
// program (`software`): the keys every reader checks, and a picture the test can tell.
void writeEntryOfOthers(const QString& picture, const QString& software = {})
{
    QImage entry = solid(64, 48, Qt::green).convertToFormat(QImage::Format_ARGB32);
    entry.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(ThumbnailCache::fileUri(picture)));
    entry.setText(QStringLiteral("Thumb::MTime"), QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
    if (!software.isEmpty())
        entry.setText(QStringLiteral("Software"), software);
    QDir().mkpath(ThumbnailCache::folder());
    ASSERT_TRUE(entry.save(ThumbnailCache::entryPath(picture), "PNG"));
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format));
    return bytes;
}

QByteArray greyPngBytes(const QByteArray& profile)
{
    QImage grey(32, 24, QImage::Format_Grayscale8);
    grey.fill(90);
    const QByteArray png = encoded(grey, "PNG");
    return profile.isEmpty() ? png : ProfileChunks::pngWithIccProfile(png, profile).value_or(QByteArray());
}

} // namespace

// Thumbnails made before the colour rule converted inks and grey profiles show those pictures
// in the wrong colours for as long as the files stay unchanged: such an entry counts only when
// this program made it under the current revision of the rule. Every other picture keeps
// trusting every valid entry, other programs' too.
TEST_F(ThumbnailCacheTest, InkAndProfiledGreyEntriesCountOnlyUnderTheCurrentColourRule)
{
    const QByteArray cmyk = test::cmykProfileBytes();
    const QByteArray grey = test::linearGreyProfileBytes();
    const struct {
        const char* name;
        QByteArray bytes;
        bool colourRuleMatters;
    } rows[] = {
        {"rgb.jpg", encoded(solid(32, 24, Qt::blue), "JPEG"), false},
        {"grey-without-profile.jpg", test::greyJpegBytes(32, 32, {}), false},
        {"grey-without-profile.png", greyPngBytes({}), false},
        {"inks-adobe.jpg", test::inkJpegBytes(32, 32, cmyk, true), true},
        {"inks-without-profile.jpg", test::inkJpegBytes(32, 32, {}, false), true},
        {"inks.tif", test::inkTiffBytes(32, 32, cmyk), true},
        {"grey-profile.jpg", test::greyJpegBytes(32, 32, grey), true},
        {"grey-profile.tif", test::greyTiffBytes(32, 32, grey), true},
        {"grey-profile.png", greyPngBytes(grey), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString picture = home.file(QStringLiteral("Pictures/") + QLatin1String(row.name));
        QDir().mkpath(QFileInfo(picture).path());
        writeBytes(picture, row.bytes);

        for (const QString& software : {QString(), QStringLiteral("Another Viewer 3.1")}) {
            writeEntryOfOthers(picture, software);
            EXPECT_EQ(ThumbnailCache::read(picture).isNull(), row.colourRuleMatters);
            EXPECT_EQ(ThumbnailCache::has(picture), !row.colourRuleMatters);
        }

        // An entry made now counts, and still does once it has followed its file.
        ASSERT_TRUE(ThumbnailCache::write(picture, solid(32, 24, Qt::red)));
        EXPECT_EQ(ThumbnailCache::read(picture).pixel(5, 5), qRgba(255, 0, 0, 255));
        const QString moved = picture + QStringLiteral(".moved");
        ASSERT_TRUE(QFile::rename(picture, moved));
        ThumbnailCache::rekey(picture, moved);
        EXPECT_TRUE(ThumbnailCache::has(moved));

        // An older entry that follows its file stays as old as it was.
        writeEntryOfOthers(moved);
        ASSERT_TRUE(QFile::rename(moved, picture));
        ThumbnailCache::rekey(moved, picture);
        EXPECT_EQ(ThumbnailCache::has(picture), !row.colourRuleMatters);
    }
}
