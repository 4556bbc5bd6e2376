#include "platform/runtime/AtomicFile.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class AtomicFileTest : public test::TempHomeTest {};

} // namespace

TEST_F(AtomicFileTest, ReplacesContentsWithTheGivenMode)
{
    const QString path = home.file(QStringLiteral("data.bin"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer");
    old.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    const QByteArray bytes("new\r\n\x00\xff", 7);
    ASSERT_TRUE(writeFileAtomically(path, bytes, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.bin")});
}

TEST_F(AtomicFileTest, FolderInThePlaceIsLeftAndReported)
{
    const QString path = home.file(QStringLiteral("taken"));
    QDir().mkpath(path + QStringLiteral("/inside"));
    QString error;
    EXPECT_FALSE(writeFileAtomically(path, "x", QFile::ReadOwner | QFile::WriteOwner, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(AtomicFileTest, MakePrivateFolderMakesOnlyTheMissingOnesPrivate)
{
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther);
    const QString deep = home.file(QStringLiteral("a/b/c"));
    ASSERT_TRUE(makePrivateFolder(deep));
    for (const QString& made : {home.file(QStringLiteral("a")), home.file(QStringLiteral("a/b")), deep})
        EXPECT_EQ(QFileInfo(made).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            << made.toStdString();
    EXPECT_TRUE(QFileInfo(home.path()).permissions() & QFile::ReadOther) << "an existing folder keeps its mode";

    QFile file(home.file(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(makePrivateFolder(home.file(QStringLiteral("plain"))));
}
