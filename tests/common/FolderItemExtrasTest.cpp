#include "common/FolderItemExtras.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;

TEST(FolderItemExtras, PosixPath)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath(QStringLiteral("folder/inner"));
    QFile file(root + QStringLiteral("/folder/picture.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile utf8(root + QStringLiteral("/folder/Bl\u00e5b\u00e6r \u00d8.jpg"));
    ASSERT_TRUE(utf8.open(QIODevice::WriteOnly));
    utf8.close();
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/folder"), root + QStringLiteral("/linked")));

    struct Row {
        QString item, expected;
        int error;
    };
    const Row rows[] = {
        {root + "/folder/picture.jpg", root + "/folder/picture.jpg", 0},
        {root + "/folder/", root + "/folder", 0},
        {QStringLiteral("/"), QStringLiteral("/"), 0},
        {root + "/folder/new name.png", root + "/folder/new name.png", 0},
        {root + "/missing/new.png", QString(), 2},
        {root + "/folder/./inner/../picture.jpg", root + "/folder/picture.jpg", 0},
        {root + "/linked/picture.jpg", root + "/linked/picture.jpg", 0},
        {root + "/linked", root + "/linked", 0},
        {root + "/folder/Bl\u00e5b\u00e6r \u00d8.jpg", root + "/folder/Bl\u00e5b\u00e6r \u00d8.jpg", 0},
        {QString(), QString(), 2},
        {root + "/folder/picture.jpg/below", QString(), 2},
    };
    for (const Row& row : rows) {
        FolderItemExtras::pLastError = -1;
        EXPECT_EQ(FolderItemExtras::PosixPath(row.item), row.expected) << row.item.toStdString();
        EXPECT_EQ(FolderItemExtras::pLastError, row.error) << row.item.toStdString();
    }
}

TEST(FolderItemExtras, RelativeItemsAreTakenFromTheWorkingFolder)
{
    QTemporaryDir tmp;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    const QString answer = FolderItemExtras::PosixPath(QStringLiteral("new.jpg"));
    QDir::setCurrent(previous);
    EXPECT_EQ(answer, QDir(tmp.path()).absoluteFilePath(QStringLiteral("new.jpg")));
    EXPECT_EQ(FolderItemExtras::pLastError, 0);
}
