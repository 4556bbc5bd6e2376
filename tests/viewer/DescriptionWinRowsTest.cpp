#include "viewer/DescriptionWinRows.h"

#include "tests/viewer/DescriptionFixtures.h"

#include "shell/FileTests.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

QStringList values(const FileDescription& description)
{
    return QStringList(description.values.begin(), description.values.end());
}

// The file's leading segments (EXIF and profile) kept, its frame header replaced by noise.
void damageFrameHeader(const QString& path)
{
    QByteArray bytes = readFile(path);
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && quint8(bytes[at]) == 0xff && (quint8(bytes[at + 1]) & 0xf0) == 0xe0)
        at += 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]));
    bytes.truncate(at);
    for (int i = 0; i < 40; ++i)
        bytes.append("\xff\xc0\x00\x05noise", 10);
    ASSERT_TRUE(writeFile(path, bytes));
}

QStringList dashes(int count)
{
    return QStringList(count, QStringLiteral("-"));
}

} // namespace

TEST(DescriptionRows, APictureWithCameraDataAndAProfile)
{
    QTemporaryDir dir;
    const QString path = cameraJpeg(dir.filePath(QStringLiteral("camera shot.jpg")), QStringLiteral("Model 5"),
                                    namedProfileBytes("Kelvara Test RGB"));
    const FileDescription d = describeFile(path);
    const QStringList expected = {
        QStringLiteral("camera shot.jpg"), globals::CalcSize(QFileInfo(path).size()),
        QStringLiteral("JPEG"), QStringLiteral("jpeg"), QStringLiteral("24"), QStringLiteral("64"), QStringLiteral("32"),
        QStringLiteral("300"), QStringLiteral("300"),
    };
    EXPECT_EQ(values(d).mid(0, expected.size()), expected);
    EXPECT_EQ(d.values[15], QStringLiteral("Kelvara Test RGB"));
    EXPECT_EQ(d.metadata.text("\xa9" "mod", 1), QStringLiteral("Model 5"));
}

// What is no picture shows its name and, for a regular file, its size; "-" elsewhere, no
// camera data, and nothing waits on a FIFO.
TEST(DescriptionRows, WhatIsNoPictureShowsDashes)
{
    QTemporaryDir dir;
    QFile damaged(dir.filePath(QStringLiteral("damaged.jpg")));
    const QString whole = cameraJpeg(dir.filePath(QStringLiteral("whole.jpg")), QStringLiteral("Model 5"));
    ASSERT_TRUE(QFile::copy(whole, damaged.fileName()));
    ASSERT_TRUE(damaged.resize(40));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const struct {
        QString path;
        QString name;
        QString size;
    } cases[] = {
        {textFile(dir.filePath(QStringLiteral("notes.txt"))), QStringLiteral("notes.txt"), QStringLiteral("14 Bytes")},
        {textFile(dir.filePath(QStringLiteral("big.txt")), 2500000), QStringLiteral("big.txt"), QStringLiteral("2.38 MB")},
        {damaged.fileName(), QStringLiteral("damaged.jpg"), QStringLiteral("40 Bytes")},
        {dir.filePath(QStringLiteral("folder")), QStringLiteral("folder"), QStringLiteral("-")},
        {fifo(dir.filePath(QStringLiteral("pipe.jpg"))), QStringLiteral("pipe.jpg"), QStringLiteral("-")},
        {dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("gone.jpg"), QStringLiteral("-")},
    };
    for (const auto& c : cases) {
        const FileDescription d = describeFile(c.path);
        EXPECT_EQ(values(d), QStringList({c.name, c.size}) + dashes(14)) << c.name.toStdString();
        EXPECT_TRUE(d.metadata.isEmpty()) << c.name.toStdString();
    }
    EXPECT_EQ(values(describeFile(QString())), dashes(16));
}

// A picture whose frame header is damaged still names the profile it carries.
TEST(DescriptionRows, ADamagedPictureStillNamesItsProfile)
{
    QTemporaryDir dir;
    const QString path = cameraJpeg(dir.filePath(QStringLiteral("damaged.jpg")), QStringLiteral("Model 5"),
                                    namedProfileBytes("Kelvara Test RGB"));
    damageFrameHeader(path);
    const FileDescription d = describeFile(path);
    EXPECT_EQ(values(d).mid(2, 13), dashes(13));
    EXPECT_EQ(d.values[15], QStringLiteral("Kelvara Test RGB"));
    EXPECT_TRUE(d.metadata.isEmpty());
}

// A profile may name itself in megabytes; a label showing all of it froze the window on every
// paint. The name keeps its start, far more than a row shows.
TEST(DescriptionRows, AHugeProfileNameIsCutShort)
{
    const std::string huge(4 * 1024 * 1024, 'P');
    const auto name = profileName(test::namedProfileBytes(huge.c_str()));
    ASSERT_TRUE(name);
    EXPECT_GE(name->size(), 100);
    EXPECT_LE(name->size(), 1024);
    EXPECT_TRUE(QString::fromStdString(huge).startsWith(*name));
}
