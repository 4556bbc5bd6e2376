/*
 * Checks the marks file: one "name : digit" line per picture, how Marks finds a name in text read
 * back, and how read and write handle the file on disk. format turns Lines into bytes and Marks
 * parses text. write and read work on the file named kName inside a folder, and read returns a
 * Stored that holds a State beside the parsed marks. The disk cases cover replacement, symlinks, a
 * FIFO, permissions, the size limit, and the memory a read costs.
 */
#include "browser/MarksFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/WithoutPermissionOverride.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvara;

namespace {

// Gives "<missing>" when the file cannot be opened, so an absent file never compares equal to an
// empty one.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates or truncates the file. A failed ASSERT_TRUE in this void helper returns from the helper
// only, and the calling test goes on with its next statement.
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
    // Written, these names would read back as a line naming another file.
    EXPECT_EQ(MarksFile::format({{QStringLiteral("new\nline.jpg"), 4},
                                 {QStringLiteral("cr\rline.jpg"), 5},
                                 {QStringLiteral("b.jpg"), 1}}),
              QByteArray("b.jpg : 1\n"));
}

TEST(MarksFile, NamesHoldingTheSeparatorReadBackWhole)
{
    // Each of these names contains or ends in " : ". They all read back only if a line's name runs
    // up to its last " : ", as in "a : 1 : 3.jpg : 8".
    const std::vector<MarksFile::Line> written = {
        {QStringLiteral("x : 5.jpg"), 2}, {QStringLiteral("x"), 0},   {QStringLiteral("y :"), 4},
        {QStringLiteral("z : "), 6},      {QStringLiteral(" : "), 7}, {QStringLiteral("a : 1 : 3.jpg"), 8},
    };
    // A round trip: format's bytes decoded as UTF-8 and parsed as a whole file.
    const MarksFile::Marks marks(QString::fromUtf8(MarksFile::format(written)));
    for (const MarksFile::Line& line : written)
        EXPECT_EQ(marks.of(line.name), line.mark) << line.name.toStdString();
    // The leading parts before an inner separator are not names of their own. The line "y : : 4"
    // gives "y :" its 4 and gives "y" nothing.
    EXPECT_EQ(marks.of(QStringLiteral("y")), std::nullopt);
    EXPECT_EQ(marks.of(QStringLiteral("z")), std::nullopt);
    EXPECT_EQ(marks.of(QStringLiteral("a")), std::nullopt);
}

TEST(MarksFile, ACellTakesTheFirstLineWhoseNameIsExactlyItsOwn)
{
    struct Row {
        const char* text;
        const char* name;
        std::optional<int> mark;
    };
    // A name must match whole: "ba.jpg" does not give "a.jpg". A last line without an end still
    // counts, and "\r\n" or a lone "\r" ends a line. The first of two lines with the same name
    // wins. A present name with an empty, non-digit, two-digit or negative mark reads as 0, "4.9"
    // reads as 4, and "a.jpg:3" without spaces names nothing.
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
        {"x : 5.jpg : 2\n", "x", std::nullopt},
        {"x : 5.jpg : 2\nx : 3\n", "x", 3},
        {"x : 5.jpg : 2\nx : 3\n", "x : 5.jpg", 2},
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
    // Both old lines must be gone afterwards, so write replaces the file and does not append.
    ASSERT_TRUE(MarksFile::write(dir.path(), {{QStringLiteral("a.jpg"), 3}}));
    EXPECT_EQ(bytesOf(path), QByteArray("a.jpg : 3\n"));
    ASSERT_TRUE(MarksFile::write(dir.path(), {}));
    EXPECT_EQ(bytesOf(path), QByteArray());
    // An empty file that exists reads as Read, not Absent.
    EXPECT_EQ(MarksFile::read(dir.path()).state, MarksFile::Stored::State::Read);

    QTemporaryDir other;
    const QString target = QDir(other.path()).filePath(QStringLiteral("elsewhere"));
    put(target, "keep me\n");
    QTemporaryDir linked;
    // With kName a symlink to a file in another folder, write must refuse, and the link's target
    // keeps its bytes.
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
    // Neither a plain file nor a missing path can take a marks file, even for an empty list. So
    // write does not create the folder.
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
    // The read runs on its own thread so that a blocked open cannot hang the test body itself.
    auto read = std::async(std::launch::async, [&] { return MarksFile::read(folder.path()).state; });
    const bool returned = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        // Let the blocked reader go, so the test ends.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds here only because the blocked reader is there.
        // Opening and closing a writer ends the reader's wait, so read.get() below can return.
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(read.get(), MarksFile::Stored::State::Unreadable);
}

TEST(MarksFile, AbsentIsToldFromUnreadable)
{
    using State = MarksFile::Stored::State;
    QTemporaryDir dir;
    const auto folder = [&](const char* name) {
        const QString path = QDir(dir.path()).filePath(QString::fromUtf8(name));
        QDir().mkpath(path);
        return path;
    };
    const auto markFile = [&](const char* name) { return QDir(folder(name)).filePath(MarksFile::kName); };
    // The file is written with one line, then extended with zero bytes to the size asked for. This
    // makes a file of exactly kMaxSize bytes, and one of kMaxSize + 1.
    const auto sized = [&](const char* name, qint64 size) {
        QFile file(markFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a.jpg : 3\n");
        ASSERT_TRUE(file.resize(size)); // sparse: costs no disk
    };
    folder("none");
    put(markFile("plain"), "a.jpg : 3\n");
    put(markFile("locked"), "a.jpg : 3\n");
    ASSERT_EQ(::chmod(QFile::encodeName(markFile("locked")).constData(), 0), 0);
    put(QDir(folder("shut")).filePath(QStringLiteral("a.jpg")), "x");
    put(markFile("shut"), "a.jpg : 3\n");
    // The mode is taken away only after both files are in place. It is set back to 0700 at the end
    // so the temporary folder can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder("shut")).constData(), 0), 0);
    QDir().mkpath(markFile("folder in its place"));
    sized("at the limit", MarksFile::kMaxSize);
    sized("over the limit", MarksFile::kMaxSize + 1);
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/target"), markFile("dangling link")));

    struct Row {
        const char* folder;
        State state;
        std::optional<int> mark; // of a.jpg
    };
    // Only a missing file or a missing folder is Absent. A file that exists but cannot be opened,
    // read or accepted is Unreadable, and it yields no marks.
    const Row rows[] = {
        {"none", State::Absent, std::nullopt},
        {"no such folder", State::Absent, std::nullopt},
        {"plain", State::Read, 3},
        {"at the limit", State::Read, 3},
        {"locked", State::Unreadable, std::nullopt},
        {"shut", State::Unreadable, std::nullopt},
        {"folder in its place", State::Unreadable, std::nullopt},
        {"over the limit", State::Unreadable, std::nullopt},
        {"dangling link", State::Unreadable, std::nullopt},
    };
    // As an ordinary user would: root reads a file of mode 000.
    const test::WithoutPermissionOverride asUser;
    ASSERT_TRUE(asUser.active());
    for (const Row& row : rows) {
        const MarksFile::Stored stored = MarksFile::read(QDir(dir.path()).filePath(QString::fromUtf8(row.folder)));
        EXPECT_EQ(stored.state, row.state) << row.folder;
        EXPECT_EQ(stored.marks.of(QStringLiteral("a.jpg")), row.mark) << row.folder;
    }
    ::chmod(QFile::encodeName(folder("shut")).constData(), 0700);
}

TEST(MarksFile, AReplacedFileKeepsItsModeWithReadAndWriteForItsOwner)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(MarksFile::kName);
    struct Row {
        mode_t before;
        mode_t after;
    };
    // A file its owner may not write is the user's to keep: it stays, and the write says so.
    const Row rows[] = {{0644, 0644}, {0660, 0660}, {0444, 0444}, {0000, 0000}, {0640, 0640}, {0244, 0644}};
    for (const Row& row : rows) {
        put(path, "old.jpg : 4\n");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), row.before), 0);
        // The write is expected to succeed exactly when the owner-write bit is set.
        const bool writable = row.before & S_IWUSR;
        EXPECT_EQ(MarksFile::write(dir.path(), {{QStringLiteral("a.jpg"), 3}}), writable) << std::oct << row.before;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, row.after) << std::oct << row.before;
        ::chmod(QFile::encodeName(path).constData(), 0600);
        EXPECT_EQ(bytesOf(path), writable ? QByteArray("a.jpg : 3\n") : QByteArray("old.jpg : 4\n")) << std::oct << row.before;
    }
    QFile::remove(path);
    // With no file there, write creates one with mode 0644.
    ASSERT_TRUE(MarksFile::write(dir.path(), {}));
    struct stat fresh {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, mode_t(0644));
}

// The reader once kept a key for every " : " of a line, so a line of them cost memory with
// the square of its length. The text is read in a child whose address space may grow by
// little more than the text's own few copies.
TEST(MarksFile, ReadingCostsMemoryLinearInTheText)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
#else
    QString text;
    // 1024 * 1024 / 3 = 349525 separators make one line of about a million characters, followed by
    // one ordinary line.
    for (int i = 0; i < 1024 * 1024 / 3; ++i)
        text += QStringLiteral(" : ");
    text += QStringLiteral("\nb.jpg : 4\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        // The first field of /proc/self/statm is the process's whole address space, counted in
        // pages.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The address space may grow by 64 MiB over what it is now. For example, 50000 pages of
        // 4096 bytes give a limit of 204800000 + 67108864 bytes.
        const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + 64 * 1024 * 1024;
        const rlimit limit{room, room};
        // Exit code 2 marks a limit that could not be measured or set, and the parent fails the
        // test on it.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        try {
            // An allocation beyond the limit throws and exits with 4. Wrong results exit with 3,
            // and both lines, the long one included, must be kept. _exit skips the exit handlers
            // of the forked copy of the test process.
            const MarksFile::Marks marks(text);
            ::_exit(marks.of(QStringLiteral("b.jpg")) == 4 && marks.lines().size() == 2 ? 0 : 3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal, not exiting, shows here with its raw status.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
