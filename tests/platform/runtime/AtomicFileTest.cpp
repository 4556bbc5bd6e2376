/*
 * Exercises writeFileAtomically, makePrivateFolder, isTemporaryName and copyFileInto, each inside
 * the temporary home that TempHomeTest provides through `home`. The write cases check the bytes,
 * the mode and that no temporary file is left beside the target. One case checks which leftover
 * temporaries a later write removes, and one checks which names count as the program's own. The
 * CopyFileIntoTest fixture gives each copy case a "from" and a "to" folder, then checks the name
 * chosen through the free-name callback, the kept mode, time and extended attributes, and that a
 * failed or unwound copy leaves nothing behind.
 */
#include "platform/runtime/AtomicFile.h"

#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace kelvara;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A failed open yields a marker rather than an empty array, so an expected empty content can
    // never match a file that could not be read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Adds nothing to TempHomeTest; the tests below use its `home` for every path.
class AtomicFileTest : public test::TempHomeTest {};

} // namespace

TEST_F(AtomicFileTest, ReplacesContentsWithTheGivenMode)
{
    const QString path = home.file(QStringLiteral("data.bin"));
    // The old file is longer than the new bytes and also readable by others, so the checks below
    // show that neither its tail nor its mode survives the write.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer");
    old.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    // The length is passed explicitly because the literal holds a NUL, which would otherwise end
    // it; CR LF and 0xff check that nothing is translated.
    const QByteArray bytes("new\r\n\x00\xff", 7);
    ASSERT_TRUE(writeFileAtomically(path, bytes, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(readBytes(path), bytes);
    // The mask 0x7077 keeps Qt's owner (0x7000), group (0x0070) and other (0x0007) bits and drops
    // the user bits (0x0700), which describe the current user's access rather than the file's
    // mode.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    // Hidden is listed so that a dot-named temporary left by the write would show up; only
    // data.bin may remain.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.bin")});
}

TEST_F(AtomicFileTest, FolderInThePlaceIsLeftAndReported)
{
    const QString path = home.file(QStringLiteral("taken"));
    QDir().mkpath(path + QStringLiteral("/inside"));
    QString error;
    // A folder with content at the target path makes the write fail with an error text, and the
    // folder and what is inside it stay as they were.
    EXPECT_FALSE(writeFileAtomically(path, "x", QFile::ReadOwner | QFile::WriteOwner, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // No plain file, hidden temporaries included, may be left in the home after the failed write.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(AtomicFileTest, MakePrivateFolderMakesOnlyTheMissingOnesPrivate)
{
    // The home is made 0755 so the check at the end shows that a folder which already existed
    // keeps its ReadOther bit.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther);
    const QString deep = home.file(QStringLiteral("a/b/c"));
    ASSERT_TRUE(makePrivateFolder(deep));
    // Each of the three levels created gets exactly owner read, write and execute under the same
    // 0x7077 mask used above.
    for (const QString& made : {home.file(QStringLiteral("a")), home.file(QStringLiteral("a/b")), deep})
        EXPECT_EQ(QFileInfo(made).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            << made.toStdString();
    EXPECT_TRUE(QFileInfo(home.path()).permissions() & QFile::ReadOther) << "an existing folder keeps its mode";

    QFile file(home.file(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A path taken by a plain file is refused rather than replaced.
    EXPECT_FALSE(makePrivateFolder(home.file(QStringLiteral("plain"))));
}

TEST_F(AtomicFileTest, TheNextWriteRemovesTheTemporariesOfDeadWritersAndNothingElse)
{
    const QString folder = home.file(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto in = [&](const QString& name) { return QDir(folder).filePath(name); };
    const QString path = in(QStringLiteral("data.bin"));
    auto make = [&](const QString& name) {
        QFile file(in(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half written");
    };
    // This and the next three names have the exact form the program gives its temporaries, so the
    // write is expected to remove them, the move's folder tree included.
    make(QStringLiteral(".kelvara-write-Ab3dEf"));   // left by a killed write
    make(QStringLiteral(".kelvara-move-1f2e3d4c5b")); // a killed move's copy of a file
    QDir().mkpath(in(QStringLiteral(".kelvara-move-9a8b7c6d/album/inner")));
    make(QStringLiteral(".kelvara-move-9a8b7c6d/album/inner/photo.jpg"));
    // A copy keeps the modes of what it copies, read-only folders included.
    QFile::setPermissions(in(QStringLiteral(".kelvara-move-9a8b7c6d/album/inner")),
                          QFile::ReadOwner | QFile::ExeOwner);
    // This one matches the form too but is kept, because the exclusive flock taken below is still
    // held while the write runs.
    make(QStringLiteral(".kelvara-write-Busy01")); // a write in progress elsewhere: it holds its lock
    // This and the next three names differ from the form by a missing dot, an extension or a short
    // suffix, and all must survive.
    make(QStringLiteral(".data.bin.Ab3dEf"));      // another program's temporary file
    make(QStringLiteral(".kelvara-write-Ab3"));    // not a name the program makes
    make(QStringLiteral(".kelvara-Ab3dEf.png"));
    make(QStringLiteral("kelvara-write-Ab3dEf"));
    make(QStringLiteral("target"));
    // A symbolic link with a matching name is also expected to remain, as the list below shows,
    // along with its target.
    ASSERT_TRUE(QFile::link(in(QStringLiteral("target")), in(QStringLiteral(".kelvara-write-Link01"))));
    QFile busy(in(QStringLiteral(".kelvara-write-Busy01")));
    ASSERT_TRUE(busy.open(QIODevice::ReadOnly));
    // LOCK_NB makes the test fail at once instead of hanging if the lock cannot be taken.
    ASSERT_EQ(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);

    // The write runs under WithoutPermissionOverride, so removing the file inside the read-only
    // "inner" folder must succeed on its own terms.
    test::WithoutPermissionOverride asUser;
    ASSERT_TRUE(writeFileAtomically(path, "new"));

    EXPECT_EQ(readBytes(path), QByteArray("new"));
    // AllEntries and System make folders and links count, so a removed move folder and a kept link
    // both show in the comparison.
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    const QStringList expected{QStringLiteral(".data.bin.Ab3dEf"),      QStringLiteral(".kelvara-Ab3dEf.png"),
                               QStringLiteral(".kelvara-write-Ab3"),    QStringLiteral(".kelvara-write-Busy01"),
                               QStringLiteral(".kelvara-write-Link01"), QStringLiteral("data.bin"),
                               QStringLiteral("kelvara-write-Ab3dEf"),  QStringLiteral("target")};
    EXPECT_EQ(left, expected);
}

TEST(TemporaryNames, OnlyTheProgramsOwnFormCounts)
{
    // The cases show a kind of "write" or "move" in lower case, then a suffix where six characters
    // count and five do not; an extension, a slash, a space or a missing dot disqualifies a name.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".kelvara-write-Ab3dEf", true}, {".kelvara-move-0123456789abcdef", true}, {".kelvara-move-Ab3dEf", true},
        {".kelvara-write-Ab3dE", false}, {".kelvara--Ab3dEf", false},              {".kelvara-Write-Ab3dEf", false},
        {".kelvara-write-Ab3dEf.png", false}, {"kelvara-write-Ab3dEf", false},     {".photo.jpg.Ab3dEf", false},
        {".kelvara-write-Ab3dEf/", false},    {".kelvara-write-Ab 3dEf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTemporaryName(QByteArray(c.name)), c.ours) << c.name;
}

// A name the folder takes must also be writable: the temporary file beside it is longer.
TEST_F(AtomicFileTest, FilesWithTheLongestNamesAreWrittenAndCopied)
{
    const struct {
        const char* name;
        QString file;
    } cases[] = {
        {"250 bytes", QString(246, u'L') + QStringLiteral(".jpg")},
        {"the longest", QString(251, u'L') + QStringLiteral(".jpg")},
        // Two bytes each: a cut at an odd byte would fall inside one of them.
        {"multibyte letters", QString(125, QChar(0x00E4)) + QStringLiteral(".jpg")},
    };
    const QString copies = home.file(QStringLiteral("copies"));
    ASSERT_TRUE(QDir().mkpath(copies));
    for (const auto& c : cases) {
        ASSERT_LE(QFile::encodeName(c.file).size(), 255) << c.name;
        const QString path = home.file(c.file);
        QString error;
        // The file is written twice, so the second write must replace an existing file while its
        // temporary needs a name longer than the target.
        ASSERT_TRUE(writeFileAtomically(path, "first", &error)) << c.name << ": " << error.toStdString();
        ASSERT_TRUE(writeFileAtomically(path, "second", &error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(readBytes(path), QByteArray("second")) << c.name;
        // The callback returns the wanted path unchanged, so the copy must land under the same
        // long name.
        EXPECT_EQ(copyFileInto(path, copies, [](const QString& wanted) { return wanted; }, {}, &error),
                  QDir(copies).filePath(c.file))
            << c.name << ": " << error.toStdString();
        EXPECT_EQ(readBytes(QDir(copies).filePath(c.file)), QByteArray("second")) << c.name;
        // The pattern keeps only names starting with a dot, which is where a temporary would show.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\."))),
                  QStringList())
            << c.name << ": no temporary file is left";
    }
    // Each case has its own name, so three copies are expected in the end.
    EXPECT_EQ(QDir(copies).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

namespace {

// A folder of copies beside the files copied, both below the test's home.
class CopyFileIntoTest : public test::TempHomeTest {
protected:
    // Both folders are created before every test; from() and to() with no name return the folder
    // path itself.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(from()));
        ASSERT_TRUE(QDir().mkpath(to()));
    }
    QString from(const QString& name = QString()) const { return home.file(QStringLiteral("from/") + name); }
    QString to(const QString& name = QString()) const { return home.file(QStringLiteral("to/") + name); }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A short write fails the test here instead of leaving a truncated source.
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Everything in the folder of copies, hidden files included.
    QStringList copies() const
    {
        QStringList names = QDir(to()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // The list is sorted so it can be compared with a sorted expectation.
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(CopyFileIntoTest, TheCopyTakesTheNameItIsGivenAndNeverReplaces)
{
    const QByteArray photo("\xff\xd8 photo \x00 bytes", 16);
    write(from("photo.jpg"), photo);
    // A fixed UTC time is set on the source so that the check at the end can show the copy keeps
    // its modification time.
    const QDateTime taken(QDate(2019, 7, 14), QTime(10, 30, 5), Qt::UTC);
    {
        QFile source(from("photo.jpg"));
        // setFileTime works on an open file, hence the ReadWrite open inside its own scope.
        ASSERT_TRUE(source.open(QIODevice::ReadWrite));
        ASSERT_TRUE(source.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    const struct {
        const char* name;
        QStringList present;   // in the folder of copies beforehand, each holding its own name
        QStringList answers;   // the free names answered, in turn
        QString copy;          // where the copy lands
    } cases[] = {
        {"free", {}, {"photo.jpg"}, "photo.jpg"},
        {"taken", {"photo.jpg"}, {"photo 1.jpg"}, "photo 1.jpg"},
        // The free name was taken between the look and the move: the next one is asked for.
        {"taken meanwhile", {"photo 1.jpg"}, {"photo 1.jpg", "photo 2.jpg"}, "photo 2.jpg"},
    };
    for (const auto& c : cases) {
        // The folder of copies is emptied and remade for each case, so the cases do not see each
        // other's files.
        ASSERT_TRUE(QDir(to()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(to()));
        for (const QString& name : c.present)
            write(to(name), name.toUtf8());
        QStringList answers = c.answers;
        QStringList asked;
        // Records every path the copy asks about and hands out the next scripted answer as a full
        // path, or an empty string once the answers are used up.
        const auto freeName = [&](const QString& wanted) {
            asked << wanted;
            return answers.isEmpty() ? QString() : to(answers.takeFirst());
        };
        QString error;
        EXPECT_EQ(copyFileInto(from("photo.jpg"), to(), freeName, {}, &error), to(c.copy)) << c.name;
        EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
        // In "taken meanwhile" the first answer, "photo 1.jpg", already exists, so the copy must
        // not replace it and has to ask again; each request carries the same cleaned path
        // to/photo.jpg.
        EXPECT_EQ(asked, QStringList(c.answers.size(), QDir::cleanPath(to("photo.jpg")))) << c.name;
        EXPECT_EQ(readBytes(to(c.copy)), photo) << c.name;
        EXPECT_EQ(QFileInfo(to(c.copy)).lastModified().toUTC(), taken) << c.name;
        // Files present beforehand must still hold their own names: the copy never writes over
        // them.
        for (const QString& name : c.present)
            EXPECT_EQ(readBytes(to(name)), name.toUtf8()) << c.name;
        QStringList expected = c.present;
        expected << c.copy;
        expected.sort();
        EXPECT_EQ(copies(), expected) << c.name;
    }
}

// "Save Selected Images" copies a private picture as a private one, its comment and tags along.
TEST_F(CopyFileIntoTest, TheCopyKeepsTheModeAndExtendedAttributes)
{
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"private.jpg", 0600}, {"shared.jpg", 0664}, {"script.jpg", 0750}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = from(QLatin1String(c.name));
        write(source, "picture bytes");
        const QByteArray name = QFile::encodeName(source);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        const QByteArray comment = QByteArray("A comment on ") + c.name;
        // A file system that refuses the attribute skips the test rather than failing it.
        if (::setxattr(name.constData(), "user.xdg.comment", comment.constData(), size_t(comment.size()), 0) != 0)
            GTEST_SKIP() << "this file system keeps no extended attributes";

        QString error;
        const QString copy = copyFileInto(source, to(), [](const QString& wanted) { return wanted; }, {}, &error);
        ASSERT_EQ(copy, to(QLatin1String(c.name))) << error.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
        // 07777 also compares the setuid, setgid and sticky bits, not only the permission bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        char value[64] = {};
        const ssize_t got = ::getxattr(QFile::encodeName(copy).constData(), "user.xdg.comment", value, sizeof value);
        // A failed getxattr returns -1, which is clamped to 0 so the comparison fails against an
        // empty value.
        EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(got, 0))), comment);
    }
}

TEST_F(CopyFileIntoTest, AFailedCopyLeavesNothingBehind)
{
    write(from("unreadable.jpg"), "secret");
    // Write-only permission makes opening the source for reading fail.
    ASSERT_TRUE(QFile::setPermissions(from("unreadable.jpg"), QFileDevice::WriteOwner));
    write(from("plain.jpg"), "plain");
    ASSERT_EQ(::mkfifo(QFile::encodeName(from("fifo.jpg")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(from("folder.jpg")));
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("locked"))));
    // Read and execute without write, so nothing can be created inside this folder.
    ASSERT_TRUE(QFile::setPermissions(home.file(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const struct {
        const char* name;
        QString source;
        QString folder;
    } cases[] = {
        {"unreadable file", from("unreadable.jpg"), to()},
        {"missing file", from("missing.jpg"), to()},
        {"a FIFO in the file's place", from("fifo.jpg"), to()},
        {"a folder", from("folder.jpg"), to()},
        {"read-only folder", from("plain.jpg"), home.file(QStringLiteral("locked"))},
        {"missing folder", from("plain.jpg"), home.file(QStringLiteral("gone"))},
    };
    test::WithoutPermissionOverride asUser;
    // The test requires the override to be in effect, so that the permission cases really fail.
    ASSERT_TRUE(asUser.active());
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(copyFileInto(c.source, c.folder, [](const QString& wanted) { return wanted; }, {}, &error), QString())
            << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(copies(), QStringList()) << c.name;
        // Neither the folder of copies nor the locked folder may hold anything after a failure,
        // hidden entries included.
        EXPECT_EQ(QDir(home.file(QStringLiteral("locked"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << c.name;
    }
}

TEST_F(CopyFileIntoTest, ABigFileGoesInPiecesAndACopyUnwoundBetweenThemLeavesNothing)
{
    // Two full pieces and a part of a third.
    QByteArray big(9 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    write(from("big.tif"), big);
    const auto same = [](const QString& wanted) { return wanted; };

    int between = 0;
    // The fourth argument runs between pieces, so three pieces give two calls.
    ASSERT_EQ(copyFileInto(from("big.tif"), to(), same, [&] { ++between; }), to("big.tif"));
    EXPECT_EQ(between, 2);
    EXPECT_TRUE(readBytes(to("big.tif")) == big);

    ASSERT_TRUE(QFile::remove(to("big.tif")));
    struct Unwound {};
    // An exception thrown between pieces leaves copyFileInto, and the check after it shows that
    // neither the partial copy nor a temporary remains.
    EXPECT_THROW(copyFileInto(from("big.tif"), to(), same, [] { throw Unwound(); }), Unwound);
    EXPECT_EQ(copies(), QStringList());
}
