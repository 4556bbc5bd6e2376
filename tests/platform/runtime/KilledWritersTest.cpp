/*
 * Kills each atomic writer at each of its steps and checks that the target name holds the old file
 * or nothing, never a partial one. It also checks that the dead writer leaves exactly one
 * temporary and that the next write into the folder removes it. setWriteStepWatcher routes every
 * step to stopAtTheChosenStep, which stops the writer for killing when the step equals stopAt. The
 * test sets stopAt before each kill and clears the watcher around the follow-up write so that
 * write runs to the end.
 */
#include "platform/runtime/AtomicFile.h"

#include "tests/support/FileBytes.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvara;

namespace {

// The step at which the watched writer stops; each round sets it before starting the writer that
// will be killed.
WriteStep stopAt = WriteStep::TemporaryMade;

void stopAtTheChosenStep(WriteStep step)
{
    if (step == stopAt)
        test::stopForKill();
}

QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    // Hidden and system entries are listed too, so a temporary whose name starts with a dot still
    // counts.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (isTemporaryName(QFile::encodeName(name)))
            found << name;
    }
    return found;
}

// 600 KiB where byte i is seed + (i * 31) % 251, e.g. byte 9 is seed + 28. Different seeds give
// old and fresh different contents, so finding either one is unambiguous.
QByteArray pictureBytes(char seed)
{
    QByteArray bytes(600 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(seed + (i * 31) % 251);
    return bytes;
}

class KilledWritersTest : public test::TempHomeTest {};

} // namespace

// Each writer killed at each of its steps: the name it writes holds the old file or nothing,
// never an empty or partial one, and the next write into the folder clears what the dead
// writer left.
TEST_F(KilledWritersTest, AKillLeavesTheOldFileOrNoneAndTheNextWriteClearsItsTemporary)
{
    const QByteArray old = pictureBytes('o');
    const QByteArray fresh = pictureBytes('n');
    const QString source = home.file(QStringLiteral("source.jpg"));
    ASSERT_TRUE(test::write(source, fresh));
    const struct {
        const char* writer;
        std::function<void(const QString& folder)> write;
        // Only the replace writer expects an old file under the name; for the other two the name
        // must stay absent after a kill.
        bool replaces; // the name held the old file before the write
    } writers[] = {
        {"new file", [&](const QString& folder) { writeNewFileAtomically(QDir(folder).filePath(QStringLiteral("photo.jpg")), fresh, QFile::ReadOwner | QFile::WriteOwner); }, false},
        {"replace", [&](const QString& folder) { writeFileAtomically(QDir(folder).filePath(QStringLiteral("photo.jpg")), fresh); }, true},
        {"copy", [&](const QString& folder) { copyFileInto(source, folder, [&](const QString&) { return QDir(folder).filePath(QStringLiteral("photo.jpg")); }); }, false},
    };
    const WriteStep steps[] = {WriteStep::TemporaryMade, WriteStep::HalfWritten, WriteStep::Synced, WriteStep::Written};
    setWriteStepWatcher(&stopAtTheChosenStep);
    int round = 0;
    for (const auto& w : writers) {
        for (const WriteStep step : steps) {
            if (std::string(w.writer) == "copy" && step == WriteStep::HalfWritten)
                continue; // a copy goes in pieces of its own
            const std::string what = std::string(w.writer) + " killed at step " + std::to_string(int(step));
            // A folder of its own: each folder is looked through once in a process's life.
            const QString folder = home.file(QStringLiteral("round %1").arg(++round));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString photo = QDir(folder).filePath(QStringLiteral("photo.jpg"));
            if (w.replaces)
                ASSERT_TRUE(test::write(photo, old));
            stopAt = step;
            // The ASSERT also fails when the writer never reaches stopAt and so is never killed.
            ASSERT_TRUE(test::killedWhereItStops([&] { w.write(folder); })) << what;

            // A killed replace must leave the old bytes intact; a killed new-file or copy must
            // leave no file at all under the name.
            if (w.replaces)
                EXPECT_EQ(test::contents(photo), old) << what;
            else
                EXPECT_FALSE(QFileInfo::exists(photo)) << what;
            // Exactly one temporary left behind shows the kill struck mid-write rather than after
            // cleanup.
            EXPECT_EQ(temporariesIn(folder).size(), 1) << what << ": the dead writer's temporary";

            // Cleared so this follow-up write in the test's own process is not stopped at stopAt.
            setWriteStepWatcher(nullptr);
            ASSERT_TRUE(writeNewFileAtomically(QDir(folder).filePath(QStringLiteral("next.jpg")), fresh,
                                               QFile::ReadOwner | QFile::WriteOwner))
                << what;
            setWriteStepWatcher(&stopAtTheChosenStep);
            // An empty list means writing next.jpg removed the dead writer's temporary as well as
            // its own.
            EXPECT_EQ(temporariesIn(folder), QStringList()) << what;
            EXPECT_EQ(test::contents(QDir(folder).filePath(QStringLiteral("next.jpg"))), fresh) << what;
        }
    }
    setWriteStepWatcher(nullptr);
}

TEST_F(KilledWritersTest, ANewFileNeverReplacesOneThatTookItsNameMeanwhile)
{
    const QString photo = home.file(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(test::write(photo, "the user's own"));
    int code = 0;
    QString error;
    // The name is taken before the call, so the new-file writer must refuse, report EEXIST with
    // text, keep the user's bytes and leave no temporary in home.
    EXPECT_FALSE(writeNewFileAtomically(photo, pictureBytes('n'), QFile::ReadOwner | QFile::WriteOwner, &error, &code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::contents(photo), QByteArray("the user's own"));
    EXPECT_EQ(temporariesIn(home.path()), QStringList());
}
