#include "browser/FileMoves.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvara;
using FileMoves::Outcome;
using test::contents;
using test::write;

namespace {

// Everything in a folder, hidden items included.
QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class FileMovesTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        from = home.file(QStringLiteral("from"));
        to = home.file(QStringLiteral("to"));
        ASSERT_TRUE(QDir().mkpath(from));
        ASSERT_TRUE(QDir().mkpath(to));
    }
    QString from;
    QString to;
};

} // namespace

TEST_F(FileMovesTest, AnItemTakesTheFirstFreeNameAndReplacesNothing)
{
    const struct {
        const char* item;
        bool folder;
        QStringList there; // already in the destination
        const char* arrives;
    } cases[] = {
        {"a.jpg", false, {}, "a.jpg"},
        {"photo.jpg", false, {"photo.jpg"}, "photo 1.jpg"},
        {"photo.jpg", false, {"photo.jpg", "photo 1.jpg"}, "photo 2.jpg"},
        {"image.jpeg", false, {"image.jpeg"}, "image.jpeg 1"},
        {"Holiday", true, {"Holiday"}, "Holiday 1"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir(to).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(to));
        for (const QString& name : c.there)
            ASSERT_TRUE(write(to + '/' + name, "old " + name.toUtf8()));
        const QString item = from + '/' + c.item;
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(item));
            ASSERT_TRUE(write(item + "/inside.jpg", "inside"));
        } else {
            ASSERT_TRUE(write(item, "new"));
        }
        const FileMoves::Result result = FileMoves::moveFile(item, to);
        EXPECT_EQ(result.outcome, Outcome::Moved) << c.arrives;
        EXPECT_EQ(result.newPath, to + '/' + c.arrives);
        EXPECT_FALSE(QFileInfo::exists(item)) << c.arrives;
        EXPECT_EQ(contents(c.folder ? result.newPath + "/inside.jpg" : result.newPath), c.folder ? "inside" : "new");
        for (const QString& name : c.there)
            EXPECT_EQ(contents(to + '/' + name), "old " + name.toUtf8()) << c.arrives;
    }
}

TEST_F(FileMovesTest, ANameTakenBetweenTheLookAndTheMoveStaysAsItWas)
{
    ASSERT_TRUE(write(from + "/a.jpg", "mine"));
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across volumes" : "one volume");
        ASSERT_TRUE(QDir(to).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(to));
        FileMoves::Hooks hooks;
        hooks.copyAcrossVolumes = across;
        int looks = 0;
        hooks.afterNameChosen = [&](const QString& target) {
            if (looks++ == 0) {
                ASSERT_TRUE(write(target, "theirs"));
            }
        };
        const FileMoves::Result result = FileMoves::moveFile(from + "/a.jpg", to, hooks);
        EXPECT_EQ(result.outcome, Outcome::Moved);
        EXPECT_EQ(result.newPath, to + "/a 1.jpg");
        EXPECT_EQ(contents(to + "/a.jpg"), "theirs");
        EXPECT_EQ(contents(to + "/a 1.jpg"), "mine");
        EXPECT_EQ(everything(to), (QStringList{"a 1.jpg", "a.jpg"}));
        ASSERT_TRUE(QFile::rename(to + "/a 1.jpg", from + "/a.jpg"));
    }
}

TEST_F(FileMovesTest, ItemsThatCannotGoThereAreRefusedAndThoseAlreadyThereStay)
{
    const QString folder = from + "/Holiday";
    ASSERT_TRUE(QDir().mkpath(folder + "/Day 1/Morning"));
    ASSERT_TRUE(write(from + "/a.jpg", "A"));
    ASSERT_TRUE(QFile::link(from, home.file(QStringLiteral("from-link"))));
    const struct {
        const char* name;
        QString item;
        QString destination;
        Outcome outcome;
    } cases[] = {
        {"a folder into itself", folder, folder, Outcome::Refused},
        {"a folder into its child", folder, folder + "/Day 1", Outcome::Refused},
        {"a folder into a deeper descendant", folder, folder + "/Day 1/Morning", Outcome::Refused},
        {"a volume", QStringLiteral("/"), to, Outcome::Refused},
        {"nothing there", from + "/none.jpg", to, Outcome::Refused},
        {"onto a file", from + "/a.jpg", from + "/a.jpg", Outcome::Refused},
        {"into a missing folder", from + "/a.jpg", to + "/none", Outcome::Refused},
        {"into its own folder", from + "/a.jpg", from, Outcome::AlreadyThere},
        {"into its own folder by a link", from + "/a.jpg", home.file(QStringLiteral("from-link")),
         Outcome::AlreadyThere},
        {"a folder into its own folder", folder, from, Outcome::AlreadyThere},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileMoves::moveFile(c.item, c.destination).outcome, c.outcome) << c.name;
        EXPECT_TRUE(QFileInfo::exists(folder + "/Day 1/Morning")) << c.name;
        EXPECT_EQ(contents(from + "/a.jpg"), "A") << c.name;
    }
    EXPECT_EQ(everything(to), QStringList{});
    EXPECT_EQ(everything(folder), QStringList{"Day 1"});
}

TEST_F(FileMovesTest, ACopyAcrossVolumesKeepsTheOriginalUntilItChecksOut)
{
    const QString tree = from + "/Holiday";
    ASSERT_TRUE(QDir().mkpath(tree + "/Day 1"));
    ASSERT_TRUE(write(tree + "/Day 1/beach.jpg", QByteArray(200000, 'b')));
    ASSERT_TRUE(write(tree + "/notes.txt", "notes"));
    ASSERT_TRUE(QFile::link(QStringLiteral("Day 1/beach.jpg"), tree + "/link.jpg"));
    const QDateTime stamp = QFileInfo(tree + "/notes.txt").lastModified().addSecs(-3600);
    {
        QFile notes(tree + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
        ASSERT_TRUE(notes.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    FileMoves::Hooks hooks;
    hooks.copyAcrossVolumes = true;
    bool originalThere = false;
    hooks.afterCopy = [&](const QString& copy) {
        originalThere = contents(tree + "/Day 1/beach.jpg") == QByteArray(200000, 'b');
        EXPECT_TRUE(QFileInfo(copy).fileName().startsWith('.')) << "the copy hides until it is checked";
    };
    const FileMoves::Result result = FileMoves::moveFile(tree, to, hooks);
    ASSERT_EQ(result.outcome, Outcome::Moved);
    EXPECT_TRUE(originalThere);
    EXPECT_EQ(result.newPath, to + "/Holiday");
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(contents(to + "/Holiday/Day 1/beach.jpg"), QByteArray(200000, 'b'));
    EXPECT_EQ(QFileInfo(to + "/Holiday/link.jpg").symLinkTarget(), to + "/Holiday/Day 1/beach.jpg");
    EXPECT_EQ(QFileInfo(to + "/Holiday/notes.txt").lastModified(), stamp);
    EXPECT_EQ(everything(to), QStringList{"Holiday"});
}

TEST_F(FileMovesTest, ACopyAcrossVolumesThatFailsLeavesNothingAndKeepsTheOriginal)
{
    ASSERT_TRUE(write(from + "/a.jpg", "original"));
    FileMoves::Hooks differs;
    differs.copyAcrossVolumes = true;
    differs.afterCopy = [](const QString& copy) { ASSERT_TRUE(write(copy, "damaged")); };
    EXPECT_EQ(FileMoves::moveFile(from + "/a.jpg", to, differs).outcome, Outcome::Failed);
    EXPECT_EQ(contents(from + "/a.jpg"), "original");
    EXPECT_EQ(everything(to), QStringList{});

    // The original cannot be removed from a folder the user may not write: the copy goes.
    FileMoves::Hooks across;
    across.copyAcrossVolumes = true;
    ASSERT_TRUE(QFile::setPermissions(from, QFile::ReadOwner | QFile::ExeOwner));
    {
        test::WithoutPermissionOverride asUser;
        ASSERT_TRUE(asUser.active());
        EXPECT_EQ(FileMoves::moveFile(from + "/a.jpg", to, across).outcome, Outcome::Failed);
    }
    QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(contents(from + "/a.jpg"), "original");
    EXPECT_EQ(everything(to), QStringList{});

    // A FIFO cannot be copied faithfully, so a folder holding one stays where it is.
    ASSERT_TRUE(QDir().mkpath(from + "/Odd"));
    ASSERT_EQ(mkfifo(QFile::encodeName(from + "/Odd/pipe").constData(), 0600), 0);
    EXPECT_EQ(FileMoves::moveFile(from + "/Odd", to, across).outcome, Outcome::Failed);
    EXPECT_EQ(everything(from + "/Odd"), QStringList{"pipe"});
    EXPECT_EQ(everything(to), QStringList{});
}

TEST_F(FileMovesTest, ThumbnailsFollowTheMovedItem)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(QDir().mkpath(from + "/Set"));
    for (const QString& name : {QStringLiteral("p.png"), QStringLiteral("Set/q.png")}) {
        ASSERT_TRUE(picture.save(from + '/' + name));
        ASSERT_TRUE(ThumbnailCache::write(from + '/' + name, picture));
    }
    FileMoves::Hooks across;
    across.copyAcrossVolumes = true;
    ASSERT_EQ(FileMoves::moveFile(from + "/p.png", to).outcome, Outcome::Moved);
    ASSERT_EQ(FileMoves::moveFile(from + "/Set", to, across).outcome, Outcome::Moved);
    EXPECT_TRUE(ThumbnailCache::has(to + "/p.png"));
    EXPECT_TRUE(ThumbnailCache::has(to + "/Set/q.png"));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(from + "/p.png")));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(from + "/Set/q.png")));
}

TEST_F(FileMovesTest, AMoveToAnotherVolumeCopiesChecksAndRemoves)
{
    // /dev/shm is a memory file system of its own on most machines.
    QTemporaryDir other(QStringLiteral("/dev/shm/kelvara-move-XXXXXX"));
    struct stat here {};
    struct stat there {};
    if (!other.isValid() || stat(QFile::encodeName(to).constData(), &here) != 0 ||
        stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume to move to";
    ASSERT_TRUE(write(from + "/a.jpg", "A"));
    ASSERT_TRUE(QDir().mkpath(from + "/Set/Inner"));
    ASSERT_TRUE(write(from + "/Set/Inner/b.jpg", "B"));
    ASSERT_TRUE(write(other.path() + "/a.jpg", "theirs"));
    const FileMoves::Result file = FileMoves::moveFile(from + "/a.jpg", other.path());
    const FileMoves::Result folder = FileMoves::moveFile(from + "/Set", other.path());
    EXPECT_EQ(file.outcome, Outcome::Moved);
    EXPECT_EQ(folder.outcome, Outcome::Moved);
    EXPECT_EQ(contents(other.path() + "/a 1.jpg"), "A");
    EXPECT_EQ(contents(other.path() + "/a.jpg"), "theirs");
    EXPECT_EQ(contents(other.path() + "/Set/Inner/b.jpg"), "B");
    EXPECT_EQ(everything(from), QStringList{});
    EXPECT_EQ(everything(other.path()), (QStringList{"Set", "a 1.jpg", "a.jpg"}));
}
