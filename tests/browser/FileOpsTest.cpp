#include "browser/FileOps.h"

#include "platform/runtime/ModalUi.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class FileOpsTest : public test::TempHomeTest {
protected:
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
