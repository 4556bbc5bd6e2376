#include "platform/runtime/AtomicFile.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/file.h>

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

TEST_F(AtomicFileTest, RemovesTheTemporaryFilesThatKilledWritesOfTheSameFileLeft)
{
    const QString path = home.file(QStringLiteral("data.bin"));
    auto make = [&](const QString& name) {
        QFile file(home.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half written");
    };
    make(QStringLiteral(".data.bin.Ab3dEf"));  // left by a killed write
    make(QStringLiteral(".data.bin.x9Y8z7"));  // another one
    make(QStringLiteral(".data.bin.Busy01"));  // a write in progress elsewhere: it holds its lock
    make(QStringLiteral(".other.bin.Ab3dEf")); // another file's
    make(QStringLiteral(".data.bin.Ab3dEf7")); // not a name the writer makes
    make(QStringLiteral("data.bin.Ab3dEf"));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("data.bin.Ab3dEf")), home.file(QStringLiteral(".data.bin.Link01"))));
    QFile busy(home.file(QStringLiteral(".data.bin.Busy01")));
    ASSERT_TRUE(busy.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(writeFileAtomically(path, "new"));

    EXPECT_EQ(readBytes(path), QByteArray("new"));
    QStringList left = QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    const QStringList expected{QStringLiteral(".data.bin.Ab3dEf7"), QStringLiteral(".data.bin.Busy01"),
                               QStringLiteral(".data.bin.Link01"), QStringLiteral(".other.bin.Ab3dEf"),
                               QStringLiteral("data.bin"), QStringLiteral("data.bin.Ab3dEf")};
    EXPECT_EQ(left, expected);
}
