/*
 * Checks FileOps and its error codes: the editor must receive each file as one argument, the trash
 * must keep same-named entries apart, and an item left as it was must report why. ScriptedModalUi
 * records the programs started and the messages shown, so the checks compare those lists. The
 * fixture's make creates empty files in the temporary home.
 */
#include "browser/FileOps.h"

#include "browser/InPlaceRename.h"
#include "tests/support/WithoutPermissionOverride.h"

#include "platform/runtime/ModalUi.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using namespace kelvara;

namespace {

class FileOpsTest : public test::TempHomeTest {
protected:
    // EXPECT instead of ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value; the path is returned even when the open fails.
    QString make(const QString& name)
    {
        const QString path = home.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    test::ScriptedModalUi ui;
};

} // namespace

// The odd name carries a quote, a semicolon and a command substitution, so any shell would create
// a file x, which the last two checks rule out. A desktop entry goes through gio launch. A missing
// file is dropped with one error. A relative or empty editor starts nothing and reports one error.
TEST_F(FileOpsTest, TheEditorGetsEachNameAsOneArgumentNeverThroughAShell)
{
    const QString odd = make(QStringLiteral("it's a;$(touch x).jpg"));
    const QString plain = make(QStringLiteral("b.jpg"));
    const QString gone = home.file(QStringLiteral("gone.jpg"));
    const struct {
        const char* name;
        QString editor;
        QStringList files;
        std::vector<QStringList> started;
        int errors;
    } cases[] = {
        {"executable", "/opt/paint/paint", {odd, plain}, {{"/opt/paint/paint", odd, plain}}, 0},
        {"desktop entry", "/usr/share/applications/paint.desktop", {odd},
         {{"gio", "launch", "/usr/share/applications/paint.desktop", odd}}, 0},
        {"one file gone", "/opt/paint/paint", {gone, plain}, {{"/opt/paint/paint", plain}}, 1},
        {"relative editor", "paint", {plain}, {}, 1},
        {"no editor", "", {plain}, {}, 1},
    };
    for (const auto& c : cases) {
        // Both lists are cleared so each case counts only its own programs and messages.
        ui.startedPrograms.clear();
        ui.messages.clear();
        FileOps::openWithEditor(c.editor, c.files);
        EXPECT_EQ(ui.startedPrograms, c.started) << c.name;
        EXPECT_EQ(int(ui.messages.size()), c.errors) << c.name;
        for (const auto& m : ui.messages)
            EXPECT_EQ(m.message, QStringLiteral("Could not open file with Editor Application.")) << c.name;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("x"))));
}

// Two photo.jpg files from different folders must become two trash entries. After the data folder
// is removed, the trash must still be made under data, and no files folder may appear at the
// home's root. A missing item gives false.
TEST_F(FileOpsTest, TheTrashNamesItsOwnEntriesAndNeverDeletesInstead)
{
    QDir().mkpath(home.file(QStringLiteral("one")));
    QDir().mkpath(home.file(QStringLiteral("two")));
    // A fresh account has no data folder yet: the trash still goes where file managers look.
    ASSERT_TRUE(QDir(home.file(QStringLiteral("data"))).removeRecursively());
    const QString a = make(QStringLiteral("one/photo.jpg"));
    const QString b = make(QStringLiteral("two/photo.jpg"));
    EXPECT_TRUE(FileOps::moveToTrash(a));
    EXPECT_TRUE(FileOps::moveToTrash(b));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    const QStringList inTrash = QDir(home.file(QStringLiteral("data/Trash/files"))).entryList(QDir::Files);
    EXPECT_EQ(inTrash.size(), 2);
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("files"))));
    EXPECT_FALSE(FileOps::moveToTrash(home.file(QStringLiteral("none.jpg"))));
}

// A rename, move or trash that left the item as it was used to say the file format was not
// supported. The error now says what stopped it.
TEST_F(FileOpsTest, AnUnchangedItemGetsTheErrorThatSaysWhy)
{
    const QString open = home.file(QStringLiteral("open"));
    const QString locked = home.file(QStringLiteral("locked"));
    for (const QString& folder : {open, locked, open + QStringLiteral("/inner")})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString inOpen = open + QStringLiteral("/a.jpg");
    const QString inLocked = locked + QStringLiteral("/b.jpg");
    for (const QString& file : {inOpen, inLocked}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    using FileMoves::Outcome;
    {
        // The cases are computed while asUser is in scope, so the locked folder's mode applies. An
        // item in a locked folder gives 13 whether 17 or 18 was passed, and otherwise the passed
        // code comes back. Moves give 13 when either side is locked and 14 for ENOSPC or EDQUOT. A
        // folder into its own child gives 20, and other failures give 17.
        test::WithoutPermissionOverride asUser;
        // A name longer than the file system takes, in a folder that may be written.
        EXPECT_EQ(InPlaceRename::rename(inOpen, QString(300, u'x')).outcome, InPlaceRename::Outcome::Refused);
        const struct {
            const char* name;
            int code;
            int expected;
        } cases[] = {
            {"rename in a locked folder", FileOps::unchangedError(inLocked, QString(), 17), 13},
            {"trash from a locked folder", FileOps::unchangedError(inLocked, QString(), 18), 13},
            {"rename refused by the file system", FileOps::unchangedError(inOpen, QString(), 17), 17},
            {"trash refused by the file system", FileOps::unchangedError(inOpen, QString(), 18), 18},
            {"move into a locked folder", FileOps::moveError(Outcome::Failed, inOpen, locked), 13},
            {"move out of a locked folder", FileOps::moveError(Outcome::Failed, inLocked, open), 13},
            {"move that failed otherwise", FileOps::moveError(Outcome::Failed, inOpen, home.path()), 17},
            {"move onto a full volume", FileOps::moveError(Outcome::Failed, inOpen, home.path(), ENOSPC), 14},
            {"move over this user's quota", FileOps::moveError(Outcome::Failed, inOpen, home.path(), EDQUOT), 14},
            {"folder into itself", FileOps::moveError(Outcome::Refused, open, open + QStringLiteral("/inner")), 20},
            {"item gone", FileOps::moveError(Outcome::Refused, open + QStringLiteral("/gone.jpg"), home.path()), 17},
            {"destination gone", FileOps::moveError(Outcome::Refused, inOpen, home.file(QStringLiteral("gone"))), 17},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.code, c.expected) << c.name;
    }
    // Write permission is given back so the temporary home can be removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A copy to another volume that runs out of room leaves the item where it was and says the
// disk may be full, not that the name may be too long or the item in use.
TEST_F(FileOpsTest, AMoveThatNoRoomRefusedSaysTheDiskMayBeFull)
{
    const QString from = home.file(QStringLiteral("from"));
    const QString to = home.file(QStringLiteral("to"));
    ASSERT_TRUE(QDir().mkpath(from));
    ASSERT_TRUE(QDir().mkpath(to));
    const QString item = from + QStringLiteral("/big.jpg");
    {
        QFile file(item);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(256 * 1024, 'x'));
    }
    FileMoves::Hooks acrossVolumes;
    acrossVolumes.copyAcrossVolumes = true;
    // No room past the first few kilobytes (a limit that holds for root as well).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. The limit and the handler are both restored before any check can return early.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileMoves::Result result = FileMoves::moveFile(item, to, acrossVolumes);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.outcome, FileMoves::Outcome::Failed);
    // The cause stored in the result gives 14, the same code as ENOSPC. The original keeps its
    // full size, and the destination stays empty, hidden entries included.
    EXPECT_EQ(FileOps::moveError(result.outcome, item, to, result.cause), 14);
    EXPECT_EQ(QFileInfo(item).size(), 256 * 1024);
    EXPECT_TRUE(QDir(to).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
