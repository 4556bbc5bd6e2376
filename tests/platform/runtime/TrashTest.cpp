#include "platform/runtime/Trash.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class TrashTest : public test::TempHomeTest {
protected:
    QString trash() const { return home.file(QStringLiteral("data/Trash")); }

    QString make(const QString& name, const QByteArray& bytes = "picture")
    {
        const QString folder = home.file(QStringLiteral("pics"));
        QDir().mkpath(folder);
        QFile file(folder + '/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QDir::cleanPath(file.fileName());
    }

    // The information file of a trash entry, read as a file manager reads it: its lines as
    // key=value pairs under the "[Trash Info]" group, the path percent-unescaped.
    struct Info {
        QByteArray group;
        QByteArray escapedPath;
        QByteArray path;
        QDateTime deleted;
    };
    static Info read(const QString& infoFile)
    {
        QFile file(infoFile);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << infoFile.toStdString();
        Info info;
        const QList<QByteArray> lines = file.readAll().split('\n');
        info.group = lines.value(0);
        for (const QByteArray& line : lines) {
            if (line.startsWith("Path="))
                info.escapedPath = line.mid(5);
            else if (line.startsWith("DeletionDate="))
                info.deleted = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
        }
        info.path = QByteArray::fromPercentEncoding(info.escapedPath);
        return info;
    }
};

} // namespace

// A desktop's trash that read the raw path showed and restored "#hash%20.jpg" as "#hash .jpg".
TEST_F(TrashTest, TheInformationFileNamesTheOriginalPlaceEscapedAndItReadsBackExactly)
{
    const char* names[] = {"#hash%20.jpg", "a b.jpg", "100% sure #1?.jpg", "semi;colon[1]&x=y+z.jpg",
                           "été à l'eau.jpg", "%2F.jpg", "plain-name_1.jpg"};
    for (const char* name : names) {
        const QString item = make(QString::fromUtf8(name), name);
        const QString entry = Trash::moveToTrash(item);
        ASSERT_FALSE(entry.isEmpty()) << name;
        EXPECT_FALSE(QFile::exists(item)) << name;
        EXPECT_EQ(QFileInfo(entry).path(), trash() + QStringLiteral("/files")) << name;
        QFile moved(entry);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(moved.readAll(), QByteArray(name));

        const Info info = read(trash() + QStringLiteral("/info/") + QFileInfo(entry).fileName() +
                               QStringLiteral(".trashinfo"));
        EXPECT_EQ(info.group, QByteArray("[Trash Info]")) << name;
        EXPECT_EQ(info.path, QFile::encodeName(item)) << name;
        EXPECT_TRUE(info.deleted.isValid()) << name;
        // Nothing a URI reader would take apart is left bare: no space, "%", "#", "?" or ";".
        for (const char c : info.escapedPath) {
            const bool kept = std::isalnum(static_cast<unsigned char>(c)) || QByteArray("-._~/%").contains(c);
            EXPECT_TRUE(kept) << name << ": '" << c << "' left as it is in " << info.escapedPath.constData();
        }
    }
}

TEST_F(TrashTest, ANameTakenInTheTrashOrByAnInformationFileAloneGetsAnotherEntry)
{
    // An information file without its item, as a trash killed half-way leaves: never replaced.
    QDir().mkpath(trash() + QStringLiteral("/info"));
    const QString orphan = trash() + QStringLiteral("/info/photo.jpg.trashinfo");
    {
        QFile file(orphan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Trash Info]\nPath=/elsewhere/photo.jpg\nDeletionDate=2020-01-01T00:00:00\n");
    }
    const QString first = make(QStringLiteral("photo.jpg"), "first");
    const QString firstEntry = Trash::moveToTrash(first);
    const QString second = make(QStringLiteral("photo.jpg"), "second");
    const QString secondEntry = Trash::moveToTrash(second);
    ASSERT_FALSE(firstEntry.isEmpty());
    ASSERT_FALSE(secondEntry.isEmpty());
    EXPECT_NE(firstEntry, secondEntry);
    EXPECT_NE(QFileInfo(firstEntry).fileName(), QStringLiteral("photo.jpg"));
    EXPECT_EQ(read(orphan).path, QByteArray("/elsewhere/photo.jpg"));
    for (const QString& entry : {firstEntry, secondEntry}) {
        const Info info =
            read(trash() + QStringLiteral("/info/") + QFileInfo(entry).fileName() + QStringLiteral(".trashinfo"));
        EXPECT_EQ(info.path, QFile::encodeName(first)) << entry.toStdString();
    }
    EXPECT_EQ(QDir(trash() + QStringLiteral("/files")).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(trash() + QStringLiteral("/info")).entryList(QDir::Files).size(), 3);
}

TEST_F(TrashTest, WhatCannotGoLeavesNothingInTheTrash)
{
    EXPECT_EQ(Trash::moveToTrash(home.file(QStringLiteral("pics/none.jpg"))), QString());
    EXPECT_EQ(Trash::moveToTrash(QStringLiteral("relative.jpg")), QString());
    // A link goes itself; what it points to stays.
    const QString target = make(QStringLiteral("target.jpg"));
    const QString link = home.file(QStringLiteral("pics/link.jpg"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString entry = Trash::moveToTrash(link);
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_TRUE(QFileInfo(entry).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(QDir(trash() + QStringLiteral("/info")).entryList(QDir::Files).size(), 1);
}

// The desktop's own library writes the same line for the same item.
TEST_F(TrashTest, ThePathLineIsTheOneTheDesktopLibraryWrites)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "no gio";
    const QString name = QString::fromUtf8("#hash%20 x;y[z]é~!&'(),=+@:.jpg");
    const QString ours = Trash::moveToTrash(make(name));
    ASSERT_FALSE(ours.isEmpty());
    const QString item = make(name);
    QProcess process;
    process.start(gio, {QStringLiteral("trash"), item});
    ASSERT_TRUE(process.waitForFinished(-1));
    if (process.exitCode() != 0)
        GTEST_SKIP() << "gio cannot trash here: " << process.readAllStandardError().toStdString();
    QStringList infos = QDir(trash() + QStringLiteral("/info")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(read(trash() + "/info/" + infos[0]).escapedPath, read(trash() + "/info/" + infos[1]).escapedPath);
    EXPECT_EQ(read(trash() + "/info/" + infos[0]).path, QFile::encodeName(item));
}
