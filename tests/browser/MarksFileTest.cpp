#include "browser/MarksFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvara;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(MarksFile, LinesAreNameSeparatorDigitAndOneLineEnd)
{
    EXPECT_EQ(MarksFile::format({}), QByteArray());
    EXPECT_EQ(MarksFile::format({{QStringLiteral("a.jpg"), 3}}), QByteArray("a.jpg : 3\n"));
    EXPECT_EQ(MarksFile::format({{QStringLiteral("a.jpg"), 0}, {QStringLiteral("Bl\u00e5 x.tif"), 9}}),
              QByteArray("a.jpg : 0\nBl\xc3\xa5 x.tif : 9\n"));
}

TEST(MarksFile, ReadingFindsTheFirstLineThatBeginsWithTheWholeName)
{
    struct Row {
        const char* text;
        const char* name;
        std::optional<int> mark;
    };
    const Row rows[] = {
        {"ba.jpg : 5\n", "a.jpg", std::nullopt},
        {"ba.jpg : 5\n", "ba.jpg", 5},
        {"a.jpg : 7", "a.jpg", 7},
        {"a.jpg : 7\r\nb.jpg : 2\r\n", "b.jpg", 2},
        {"a.jpg : 7\rb.jpg : 2\r", "b.jpg", 2},
        {"a.jpg : 1\na.jpg : 2\n", "a.jpg", 1},
        {"a.jpg : \n", "a.jpg", 0},
        {"a.jpg : x\n", "a.jpg", 0},
        {"a.jpg : 12\n", "a.jpg", 0},
        {"a.jpg : -3\n", "a.jpg", 0},
        {"a.jpg : 4.9\n", "a.jpg", 4},
        {"x : y.jpg : 6\n", "x : y.jpg", 6},
        {"x : y.jpg : 6\n", "x", 0},
        {"a.jpg:3\n", "a.jpg", std::nullopt},
        {"", "a.jpg", std::nullopt},
    };
    for (const Row& row : rows) {
        const MarksFile::Marks marks(QString::fromUtf8(row.text));
        EXPECT_EQ(marks.of(QString::fromUtf8(row.name)), row.mark) << row.text << " / " << row.name;
    }
}

TEST(MarksFile, WritingReplacesTheWholeFileAndLeavesSymlinksAlone)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(MarksFile::kName);
    put(path, "old.jpg : 4\nmore.jpg : 1\n");
    ASSERT_TRUE(MarksFile::write(dir.path(), {{QStringLiteral("a.jpg"), 3}}));
    EXPECT_EQ(bytesOf(path), QByteArray("a.jpg : 3\n"));
    ASSERT_TRUE(MarksFile::write(dir.path(), {}));
    EXPECT_EQ(bytesOf(path), QByteArray());
    EXPECT_EQ(MarksFile::read(dir.path()), QString());

    QTemporaryDir other;
    const QString target = QDir(other.path()).filePath(QStringLiteral("elsewhere"));
    put(target, "keep me\n");
    QTemporaryDir linked;
    ASSERT_TRUE(QFile::link(target, QDir(linked.path()).filePath(MarksFile::kName)));
    EXPECT_FALSE(MarksFile::write(linked.path(), {{QStringLiteral("a.jpg"), 3}}));
    EXPECT_EQ(bytesOf(target), QByteArray("keep me\n"));
}

TEST(MarksFile, AFolderThatTakesNoFileGetsNone)
{
    // Folder permissions do not stop root, so the folder here cannot exist at all.
    QTemporaryDir dir;
    const QString notAFolder = QDir(dir.path()).filePath(QStringLiteral("plain file"));
    put(notAFolder, "x");
    EXPECT_FALSE(MarksFile::write(notAFolder, {{QStringLiteral("a.jpg"), 3}}));
    EXPECT_FALSE(MarksFile::write(QDir(dir.path()).filePath(QStringLiteral("missing")), {}));
    EXPECT_EQ(bytesOf(notAFolder), QByteArray("x"));
}

// A FIFO under the marks file's name has no writer: opening it for reading would wait for
// one for good, and the folder's load with it.
TEST(MarksFile, AFifoInItsPlaceReadsAsNoMarks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(MarksFile::kName);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return MarksFile::read(folder.path()); });
    const bool returned = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        // Let the blocked reader go, so the test ends.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(read.get(), QString());
}
