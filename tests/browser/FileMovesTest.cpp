/*
 * Checks that FileMoves::moveFile gives an item the first free name in the destination, refuses
 * moves that cannot happen, and reports a move into the item's own folder as AlreadyThere. On the
 * copy path it must keep the original until a hidden copy matches it, including symlinks, times
 * and extended attributes. FileMoves::Hooks lets a test force the copy path on one volume and run
 * code after the name is chosen or after the copy is made. The tests use these hooks to stage a
 * race, a damaged copy or a killed process. Each test works in a temporary home whose 'from' and
 * 'to' folders SetUp makes.
 */
#include "browser/FileMoves.h"
#include "platform/runtime/AtomicFile.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/support/KilledChild.h"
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
#include <sys/xattr.h>

using namespace kelvara;
using FileMoves::Outcome;
using test::contents;
using test::write;

namespace {

// Everything in a folder, hidden items included.
QStringList everything(const QString& folder)
{
    // Sorted by name so results compare with literal lists; Hidden and System keep dot-named
    // copies and special files such as FIFOs, while NoDotAndDotDot drops . and ...
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether both folders exist and lie on different volumes.
bool onOtherVolumes(const QString& a, const QString& b)
{
    // If either stat fails the result is false, and callers treat that as having no second volume.
    struct stat one {};
    struct stat two {};
    return stat(QFile::encodeName(a).constData(), &one) == 0 && stat(QFile::encodeName(b).constData(), &two) == 0
        && one.st_dev != two.st_dev;
}

class FileMovesTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        // If either folder cannot be made, ASSERT stops the test before the move is tried.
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
        {"image.jpeg", false, {"image.jpeg"}, "image 1.jpeg"},
        {"Holiday", true, {"Holiday"}, "Holiday 1"},
    };
    for (const auto& c : cases) {
        // Remaking 'to' clears the previous case's arrival, which would otherwise shift the chosen
        // number.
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
        // Every file already there keeps its old contents, so nothing was replaced.
        for (const QString& name : c.there)
            EXPECT_EQ(contents(to + '/' + name), "old " + name.toUtf8()) << c.arrives;
    }
}

// The rename path and the copy path both run, selected by copyAcrossVolumes. On the first call
// afterNameChosen writes a file at the chosen name, as if another program had just taken it. The
// move must leave that file alone and land as a 1.jpg instead.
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
            // Only the first call writes, so a second choice finds a 1.jpg free.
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
        // Moving the file back restores the source for the next pass.
        ASSERT_TRUE(QFile::rename(to + "/a 1.jpg", from + "/a.jpg"));
    }
}

// Every case must leave the Holiday tree and a.jpg as they were. A destination that is the item's
// own folder counts as AlreadyThere even when it is reached through a symlink, so the comparison
// must resolve links.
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
    // Nothing reached 'to', and Holiday still holds only Day 1.
    EXPECT_EQ(everything(to), QStringList{});
    EXPECT_EQ(everything(folder), QStringList{"Day 1"});
}

// The copy path is forced on one volume so the test can inspect it. The tree holds a large file, a
// relative symlink and a file dated an hour back.
TEST_F(FileMovesTest, ACopyAcrossVolumesKeepsTheOriginalUntilItChecksOut)
{
    const QString tree = from + "/Holiday";
    ASSERT_TRUE(QDir().mkpath(tree + "/Day 1"));
    ASSERT_TRUE(write(tree + "/Day 1/beach.jpg", QByteArray(200000, 'b')));
    ASSERT_TRUE(write(tree + "/notes.txt", "notes"));
    // The target is relative, so after the move it must resolve inside the moved tree.
    // symLinkTarget returns that absolute path.
    ASSERT_TRUE(QFile::link(QStringLiteral("Day 1/beach.jpg"), tree + "/link.jpg"));
    // Setting the time an hour earlier makes it differ from any fresh copy's time, so a copy that
    // failed to carry the time would fail the check at the end.
    const QDateTime stamp = QFileInfo(tree + "/notes.txt").lastModified().addSecs(-3600);
    {
        QFile notes(tree + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
        ASSERT_TRUE(notes.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    FileMoves::Hooks hooks;
    hooks.copyAcrossVolumes = true;
    bool originalThere = false;
    // The hook runs when the copy exists but the original has not yet been removed. At that point
    // the original must still be whole, and the copy must still carry a dot-name.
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
    // Only Holiday remains, so no hidden copy was left beside it.
    EXPECT_EQ(everything(to), QStringList{"Holiday"});
}

// There are three failures on the copy path, and each must keep the original and leave the
// destination empty: a copy changed after it was made, an original in a folder the user may not
// write, and a folder holding a FIFO.
TEST_F(FileMovesTest, ACopyAcrossVolumesThatFailsLeavesNothingAndKeepsTheOriginal)
{
    ASSERT_TRUE(write(from + "/a.jpg", "original"));
    FileMoves::Hooks differs;
    differs.copyAcrossVolumes = true;
    // Overwriting the copy makes it differ from the original, so the check must reject it.
    differs.afterCopy = [](const QString& copy) { ASSERT_TRUE(write(copy, "damaged")); };
    EXPECT_EQ(FileMoves::moveFile(from + "/a.jpg", to, differs).outcome, Outcome::Failed);
    EXPECT_EQ(contents(from + "/a.jpg"), "original");
    EXPECT_EQ(everything(to), QStringList{});

    // The original cannot be removed from a folder the user may not write: the copy goes.
    FileMoves::Hooks across;
    across.copyAcrossVolumes = true;
    // Read and execute only, so a.jpg can be read and copied but not unlinked from this folder.
    ASSERT_TRUE(QFile::setPermissions(from, QFile::ReadOwner | QFile::ExeOwner));
    {
        // The move runs only while asUser is active, which the test asserts.
        test::WithoutPermissionOverride asUser;
        ASSERT_TRUE(asUser.active());
        EXPECT_EQ(FileMoves::moveFile(from + "/a.jpg", to, across).outcome, Outcome::Failed);
    }
    // Write permission is given back so later steps and cleanup can remove files.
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

// One file is moved plainly, and one folder is moved by a forced copy. The cache must then have
// entries at the new paths and no entry files at the old ones.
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

// A real move to a memory file system, with no hooks set. The test is skipped if that folder
// cannot be made or shares a device with 'to'. Because a.jpg already exists there, the file must
// arrive as a 1.jpg.
TEST_F(FileMovesTest, AMoveToAnotherVolumeCopiesChecksAndRemoves)
{
    // /dev/shm is a memory file system of its own on most machines.
    QTemporaryDir other(QStringLiteral("/dev/shm/kelvara-move-XXXXXX"));
    if (!other.isValid() || !onOtherVolumes(to, other.path()))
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
    // The source ends empty, so both originals were removed after being copied.
    EXPECT_EQ(everything(from), QStringList{});
    EXPECT_EQ(everything(other.path()), (QStringList{"Set", "a 1.jpg", "a.jpg"}));
}

namespace {

QByteArray attribute(const QString& path, const char* name)
{
    char value[256];
    const ssize_t size = lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, int(size));
}

// Flags 0 means the attribute is created or replaced; true only when lsetxattr returns 0.
bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return lsetxattr(QFile::encodeName(path).constData(), name, value.constData(), std::size_t(value.size()), 0) == 0;
}

// After a finished move these tests expect no such entries in the destination, and exactly one
// after a killed move.
QStringList hiddenCopiesIn(const QString& folder)
{
    QStringList found;
    for (const QString& name : everything(folder)) {
        if (name.startsWith(QLatin1String(".kelvara-")))
            found << name;
    }
    return found;
}

// Kept at namespace scope so the capture-less watcher lambda below can read it.
WriteStep stopAtStep = WriteStep::TemporaryMade;

} // namespace

// Attributes set on a single file, a file inside a folder and the folder itself must all arrive.
// The test is skipped when no second volume exists or that volume takes no user attributes.
TEST_F(FileMovesTest, AMoveToAnotherVolumeKeepsTheExtendedAttributesAndChecksThem)
{
    // A memory file system as the source, as a memory card's may be, and the disk as the goal.
    QTemporaryDir card(QStringLiteral("/dev/shm/kelvara-card-XXXXXX"));
    if (!card.isValid() || !onOtherVolumes(to, card.path()))
        GTEST_SKIP() << "no second volume to move from";
    const QString album = card.path() + "/Album";
    ASSERT_TRUE(QDir().mkpath(album));
    ASSERT_TRUE(write(card.path() + "/single.jpg", "single"));
    ASSERT_TRUE(write(album + "/a.jpg", "A"));
    if (!setAttribute(card.path() + "/single.jpg", "user.xdg.comment", "Taken with a camera"))
        GTEST_SKIP() << "this memory file system takes no user attributes";
    ASSERT_TRUE(setAttribute(album + "/a.jpg", "user.xdg.comment", "in the album"));
    // Giving the length 3 keeps the embedded zero byte; as a C string the value would end after 5.
    ASSERT_TRUE(setAttribute(album + "/a.jpg", "user.rating", QByteArray("5\0x", 3)));
    ASSERT_TRUE(setAttribute(album, "user.xdg.comment", "the album itself"));

    ASSERT_EQ(FileMoves::moveFile(card.path() + "/single.jpg", to).outcome, Outcome::Moved);
    ASSERT_EQ(FileMoves::moveFile(album, to).outcome, Outcome::Moved);
    EXPECT_EQ(attribute(to + "/single.jpg", "user.xdg.comment"), "Taken with a camera");
    EXPECT_EQ(attribute(to + "/Album/a.jpg", "user.xdg.comment"), "in the album");
    EXPECT_EQ(attribute(to + "/Album/a.jpg", "user.rating"), QByteArray("5\0x", 3));
    EXPECT_EQ(attribute(to + "/Album", "user.xdg.comment"), "the album itself");
    EXPECT_EQ(everything(card.path()), QStringList{});

    // A copy whose attributes differ from the original's does not check out: the original stays.
    ASSERT_TRUE(write(from + "/b.jpg", "B"));
    ASSERT_TRUE(setAttribute(from + "/b.jpg", "user.xdg.comment", "the original's"));
    FileMoves::Hooks changed;
    changed.copyAcrossVolumes = true;
    // Only the copy's attribute changes, so attributes alone must make the check fail.
    changed.afterCopy = [](const QString& copy) { setAttribute(copy, "user.xdg.comment", "another"); };
    EXPECT_EQ(FileMoves::moveFile(from + "/b.jpg", to, changed).outcome, Outcome::Failed);
    EXPECT_EQ(attribute(from + "/b.jpg", "user.xdg.comment"), "the original's");
    EXPECT_FALSE(QFileInfo::exists(to + "/b.jpg"));
    // The rejected copy is not left behind under a hidden name either.
    EXPECT_EQ(hiddenCopiesIn(to), QStringList{});
}

// Locked is read-only, so b.jpg is copied but cannot be removed from the source. The move reports
// PartlyMoved with newPath at the landed folder. The notice built from the source and new paths
// must name where the folder landed.
TEST_F(FileMovesTest, AFolderThatCouldNotAllBeRemovedIsReportedWhereItLanded)
{
    const QString album = from + "/Album";
    ASSERT_TRUE(QDir().mkpath(album + "/Locked"));
    ASSERT_TRUE(write(album + "/a.jpg", "A"));
    ASSERT_TRUE(write(album + "/Locked/b.jpg", "B"));
    ASSERT_TRUE(QFile::setPermissions(album + "/Locked", QFile::ReadOwner | QFile::ExeOwner));
    FileMoves::Hooks across;
    across.copyAcrossVolumes = true;
    FileMoves::Result result;
    {
        test::WithoutPermissionOverride asUser;
        ASSERT_TRUE(asUser.active());
        result = FileMoves::moveFile(album, to, across);
    }
    // Restored before any ASSERT can return, so cleanup can still remove the tree.
    QFile::setPermissions(album + "/Locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(result.outcome, Outcome::PartlyMoved);
    EXPECT_EQ(result.newPath, to + "/Album");
    EXPECT_EQ(contents(to + "/Album/a.jpg"), "A");
    EXPECT_EQ(contents(to + "/Album/Locked/b.jpg"), "B");
    EXPECT_EQ(contents(album + "/Locked/b.jpg"), "B") << "what could not be removed stays";
    const FileMoves::Notice notice = FileMoves::partlyMovedNotice(album, result.newPath);
    EXPECT_TRUE(notice.explanation.contains(to + "/Album")) << notice.explanation.toStdString();
}

// A move across volumes killed at each of its steps: the original stays whole, nothing
// half-copied has the item's name, and the next move into the folder clears the dead one's copy.
TEST_F(FileMovesTest, AKilledMoveAcrossVolumesLeavesTheOriginalAndNoHalfCopy)
{
    // Stop is the point where the child is killed: at a watched write step, after the copy, or
    // after the name is chosen. Each round uses its own numbered source and goal, so leftovers
    // never cross rounds.
    enum class Stop { StagingMade, Copied, NameChosen };
    const Stop stops[] = {Stop::StagingMade, Stop::Copied, Stop::NameChosen};
    const QByteArray big(3 * 1024 * 1024, 'p');
    int round = 0;
    for (const bool folder : {true, false}) {
        for (const Stop stop : stops) {
            // Stop is printed as its number, 0 to 2 in declaration order.
            const std::string what = std::string(folder ? "folder" : "file") + ", stop " + std::to_string(int(stop));
            const QString source = home.file(QStringLiteral("source %1").arg(++round));
            const QString goal = home.file(QStringLiteral("goal %1").arg(round));
            ASSERT_TRUE(QDir().mkpath(source + "/Album/Day 1"));
            ASSERT_TRUE(QDir().mkpath(goal));
            ASSERT_TRUE(write(source + "/Album/Day 1/big.jpg", big));
            ASSERT_TRUE(write(source + "/Album/small.jpg", "small"));
            // In the file case the item lies deep in the album, so landed is goal/big.jpg.
            const QString item = folder ? source + "/Album" : source + "/Album/Day 1/big.jpg";
            const QString landed = goal + '/' + QFileInfo(item).fileName();

            FileMoves::Hooks hooks;
            hooks.copyAcrossVolumes = true;
            if (stop == Stop::Copied)
                hooks.afterCopy = [](const QString&) { test::stopForKill(); };
            if (stop == Stop::NameChosen)
                hooks.afterNameChosen = [](const QString&) { test::stopForKill(); };
            stopAtStep = WriteStep::TemporaryMade;
            // Only the StagingMade stop installs a watcher, which calls stopForKill at the
            // TemporaryMade step. The other stops set it to null so no earlier watcher carries
            // over.
            setWriteStepWatcher(stop == Stop::StagingMade ? [](WriteStep step) {
                if (step == stopAtStep)
                    test::stopForKill();
            } : WriteStepWatcher(nullptr));
            ASSERT_TRUE(test::killedWhereItStops([&] { FileMoves::moveFile(item, goal, hooks); })) << what;
            setWriteStepWatcher(nullptr);

            EXPECT_EQ(contents(source + "/Album/Day 1/big.jpg"), big) << what;
            EXPECT_EQ(contents(source + "/Album/small.jpg"), "small") << what;
            EXPECT_FALSE(QFileInfo::exists(landed)) << what;
            // Exactly one hidden copy from the killed move remains in goal.
            EXPECT_EQ(hiddenCopiesIn(goal).size(), 1) << what << ": the dead move's copy";

            ASSERT_TRUE(write(source + "/next.jpg", "next"));
            FileMoves::Hooks across;
            across.copyAcrossVolumes = true;
            // A later move into the same goal must clear that copy, leaving only next.jpg.
            ASSERT_EQ(FileMoves::moveFile(source + "/next.jpg", goal, across).outcome, Outcome::Moved) << what;
            EXPECT_EQ(hiddenCopiesIn(goal), QStringList{}) << what;
            EXPECT_EQ(everything(goal), QStringList{"next.jpg"}) << what;
        }
    }
}
