/*
 * Checks the file helpers in globals against tables of inputs and expected answers: raw detection
 * by name, size text, free-name picking, picture detection by content, the combined file type, the
 * generic colour profile lookup and revealing a file on the session bus. Each fixture test writes
 * its files into the temporary home that TempHomeTest provides. The helpers below write those
 * files, build a minimal Photoshop file and encode a Qt picture in a chosen format.
 * FakeFileManager stands in for the desktop file manager on D-Bus and keeps the ShowItems
 * arguments, so the reveal test can check the URI it was sent.
 */
#include "shell/FileTests.h"

#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvara;

namespace {

// Creates or truncates path and writes the bytes; a failing ASSERT_TRUE in a void helper returns
// only from the helper, so the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A 2 x 2 RGB Photoshop file: header, three empty sections, raw planar pixels.
QByteArray tinyPhotoshop()
{
    QByteArray bytes("8BPS", 4);
    // Appends big-endian, high byte first: u16(3) adds 0x00 then 0x03.
    auto u16 = [&](int v) { bytes.append(char(v >> 8)).append(char(v & 0xff)); };
    // Splits the value into two 16-bit halves, high half first, so u32(2) adds 00 00 00 02.
    auto u32 = [&](int v) { u16(v >> 16); u16(v & 0xffff); };
    u16(1);                  // version
    bytes.append(6, '\0');   // reserved
    u16(3);                  // channels
    u32(2);                  // height
    u32(2);                  // width
    u16(8);                  // bits per channel
    u16(3);                  // RGB
    u32(0);                  // colour mode data
    u32(0);                  // image resources
    u32(0);                  // layers and masks
    u16(0);                  // raw pixels
    // Three planes of 2 x 2 = 4 bytes each, in channel order; only the first (red) plane is 0xff,
    // so every pixel is pure red.
    for (int channel = 0; channel < 3; ++channel)
        bytes.append(4, char(channel == 0 ? 0xff : 0x00));
    return bytes;
}

// Encodes a 6 x 4 solid blue picture in memory with Qt's writer for the named format; EXPECT
// rather than ASSERT lets it still return the bytes, possibly empty, when the format can't be
// written.
QByteArray encoded(const char* format)
{
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format)) << format;
    return bytes;
}

// The fixture gives each test a fresh temporary home, reached through home.path() and home.file().
class FileTestsTest : public test::TempHomeTest {};

// Answers ShowItems as a desktop file manager would, remembering what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // URIs of the last ShowItems call, replaced whole on each call; empty until one arrives.
    QStringList shown;
    // Startup argument of the last call; the reveal test doesn't check it.
    QString startupId;

public slots:
    // Exported through ExportAllSlots, so the slot's name and argument types are what make it
    // answer the D-Bus ShowItems method.
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown = uris;
        startupId = startup;
    }
};

} // namespace

// Only the end of the name counts: "photonef" is raw with no dot, while "photo.nef.jpg" and a
// raw-looking folder above a jpg are not, and names under three letters never are.
TEST(FileTests, CheckIfRawLooksAtTheLastThreeLetters)
{
    const struct {
        const char* name;
        bool raw;
    } rows[] = {
        {"IMG_0001.CR2", true}, {"photo.nef", true},     {"photonef", true},   {"a.X3F", true},
        {"photo.nef.jpg", false}, {"a.tiff", false},     {"ab", false},        {"", false},
        {"/folder.nef/pic.jpg", false}, {"/pics/DSC.ORF", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(globals::checkIfRaw(QString::fromLatin1(row.name)), row.raw) << row.name;
    // Every listed extension must be found in both lower and upper case.
    for (const char* extension : {"bay", "bmq", "cr2", "crw", "cs1", "dc2", "dcr", "fff", "k25", "kdc", "mos", "mrw",
                                  "nef", "orf", "pef", "raf", "rdc", "srf", "x3f"}) {
        EXPECT_TRUE(globals::checkIfRaw(QStringLiteral("x.") + QString::fromLatin1(extension)));
        EXPECT_TRUE(globals::checkIfRaw(QStringLiteral("x.") + QString::fromLatin1(extension).toUpper()));
    }
}

TEST(FileTests, CalcSizeThresholdsAndDivisors)
{
    const struct {
        qint64 bytes;
        const char* text;
    } rows[] = {
        {0, "0 Bytes"},
        {999, "999 Bytes"},
        {1000, ".98 KB"},
        {1023999, "1000.00 KB"},
        {1024000, ".98 MB"},
        {1048576, "1.00 MB"},
        {1024000000, ".95 GB"},
        {2147483647, "2.00 GB"},
        {-5, "-5 Bytes"},
        {5368709120LL, "5.00 GB"},
        {1099511627776LL, "1024.00 GB"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(globals::CalcSize(row.bytes), QString::fromLatin1(row.text)) << row.bytes;
}

// The taken names are made first, then each wanted path is checked against the answer it must get.
TEST_F(FileTestsTest, GetNewFileTakesTheFirstFreeName)
{
    const QDir dir(home.path());
    for (const char* name : {"Beach.jpg", "Beach 1.jpg", "Notes", "photo.jpeg", ".jpg", ".db", "a.b", "ab", "name.pntg"})
        writeBytes(dir.filePath(QString::fromLatin1(name)), "x");
    // A symbolic link to a path that doesn't exist; the link.png row expects it to count as taken
    // all the same.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("link.png"))));

    const struct {
        const char* wanted;
        const char* answer;
    } rows[] = {
        {"Beach.jpg", "Beach 2.jpg"},
        {"Notes", "Notes 1"},
        {"photo.jpeg", "photo 1.jpeg"}, // a four-letter extension stays last too
        {"name.pntg", "name 1.pntg"},
        {"beach.jpg", "beach.jpg"}, // names compare exactly
        {"missing.tif", "missing.tif"},
        {"link.png", "link 1.png"}, // a link that points nowhere still takes its name
        {".jpg", " 1.jpg"},
        {".db", " 1.db"}, // names shorter than four characters have no base
        {"a.b", "a.b 1"},
        {"ab", "ab 1"},
    };
    // The number goes between base and extension, counting up past taken ones: "Beach 1.jpg" is
    // taken, so "Beach.jpg" gets "Beach 2.jpg"; names such as "Notes", "ab" or "a.b" get it at the
    // end.
    for (const auto& row : rows)
        EXPECT_EQ(globals::getNewFile(dir.filePath(QString::fromLatin1(row.wanted))),
                  dir.filePath(QString::fromLatin1(row.answer)))
            << row.wanted;

    // A taken name near the longest a file system takes: the number fits by a shorter base,
    // never cut inside a character.
    const struct {
        const char* what;
        QString base;
        QString answerBase;
    } longRows[] = {
        {"255 bytes", QString(251, u'L'), QString(249, u'L')},
        {"two-byte letters", QString(125, QChar(0x00E4)) + QStringLiteral("L"), QString(124, QChar(0x00E4))},
    };
    // Each taken name is 255 bytes once encoded: 251 L's plus ".jpg", or 125 two-byte ä's (250
    // bytes) plus an L and ".jpg". Adding " 1" would pass the limit, so the base loses two L's
    // (249 + 6 = 255 bytes), or the L and one whole ä (248 + 6 = 254 bytes), rather than half a
    // character.
    for (const auto& row : longRows) {
        const QString taken = dir.filePath(row.base + QStringLiteral(".jpg"));
        // The taken name must itself fit the 255-byte limit, or the row would test nothing.
        ASSERT_LE(QFile::encodeName(QFileInfo(taken).fileName()).size(), 255) << row.what;
        writeBytes(taken, "x");
        const QString answer = globals::getNewFile(taken);
        EXPECT_EQ(answer, dir.filePath(row.answerBase + QStringLiteral(" 1.jpg"))) << row.what;
        // Opening the answer for writing shows the file system takes a name of that length.
        QFile file(answer);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << row.what << ": the answer can be made";
    }
}

// A file is judged by its bytes, not its name: JPEG data under .png passes, while text under .jpg,
// an empty file, a folder, a named pipe and a missing path all fail.
TEST_F(FileTestsTest, CheckImagefileByContent)
{
    const QDir dir(home.path());
    writeBytes(dir.filePath(QStringLiteral("a.png")), encoded("PNG"));
    writeBytes(dir.filePath(QStringLiteral("a.jpg")), encoded("JPEG"));
    writeBytes(dir.filePath(QStringLiteral("a.tif")), encoded("TIFF"));
    writeBytes(dir.filePath(QStringLiteral("a.psd")), tinyPhotoshop());
    writeBytes(dir.filePath(QStringLiteral("jpeg-named-png.png")), encoded("JPEG"));
    writeBytes(dir.filePath(QStringLiteral("text-named-jpg.jpg")), "just some text\n");
    writeBytes(dir.filePath(QStringLiteral("empty.jpg")), QByteArray());
    dir.mkdir(QStringLiteral("folder.jpg"));
    // A named pipe with no writer; opening it for reading would block, so the fifo row also checks
    // that the test returns false on it rather than hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);

    const struct {
        const char* name;
        bool picture;
    } rows[] = {
        {"a.png", true},           {"a.jpg", true},       {"a.tif", true},        {"a.psd", true},
        {"jpeg-named-png.png", true}, {"text-named-jpg.jpg", false}, {"empty.jpg", false},
        {"folder.jpg", false},     {"fifo.jpg", false},   {"missing.png", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(globals::CheckImagefile(dir.filePath(QString::fromLatin1(row.name))), row.picture) << row.name;
}

// The folder loads learn both answers from one opening of the file; they are the same answers.
TEST_F(FileTestsTest, FileTypeAnswersAsBothTests)
{
    // For each file, including misnamed ones, a folder, a pipe and a missing path, fileType's two
    // flags must equal what the two separate tests answer.
    const QDir dir(home.path());
    writeBytes(dir.filePath(QStringLiteral("a.jpg")), encoded("JPEG"));
    writeBytes(dir.filePath(QStringLiteral("a.tif")), encoded("TIFF"));
    writeBytes(dir.filePath(QStringLiteral("text-named-cr2.CR2")), "just some text\n");
    writeBytes(dir.filePath(QStringLiteral("jpeg-named-nef.nef")), encoded("JPEG"));
    writeBytes(dir.filePath(QStringLiteral("text-named-jpg.jpg")), "just some text\n");
    dir.mkdir(QStringLiteral("folder.dng"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);

    for (const char* name : {"a.jpg", "a.tif", "text-named-cr2.CR2", "jpeg-named-nef.nef", "text-named-jpg.jpg",
                             "folder.dng", "fifo.jpg", "missing.orf"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        const globals::FileType type = globals::fileType(file);
        EXPECT_EQ(type.picture, globals::CheckImagefile(file)) << name;
        EXPECT_EQ(type.raw, globals::checkIfRaw(file)) << name;
    }
}

// With nothing installed under the temporary home no profile is found. Both files written
// afterwards hold the same built-in sRGB bytes, so the check shows that a profile is found under
// data/icc and read whole, not which of the two it was.
TEST_F(FileTestsTest, GenericProfileIsFoundByItsFileName)
{
    EXPECT_TRUE(globals::getGenericProfile().isNull()) << "none installed";

    const QString folder = home.file(QStringLiteral("data/icc/vendor"));
    QDir().mkpath(folder);
    const QByteArray srgb = ColorProfile::builtInSrgb().bytes();
    ASSERT_FALSE(srgb.isEmpty());
    writeBytes(folder + QStringLiteral("/Other.icc"), srgb);
    writeBytes(folder + QStringLiteral("/generic RGB profile.ICC"), srgb);
    const ColorProfile generic = globals::getGenericProfile();
    ASSERT_FALSE(generic.isNull());
    EXPECT_EQ(generic.bytes(), srgb);
}

// The fake is registered under the standard FileManager1 path and service name; if another process
// owns the name, the object is unregistered and the test skipped.
TEST_F(FileTestsTest, RevealInFinderAsksTheFileManager)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    if (!bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        GTEST_SKIP() << "another file manager owns the name on this bus";
    }
    // The space and the # check that the URI sent is fully percent-encoded, as %20 and %23.
    const QString file = home.file(QStringLiteral("a b#1.jpg"));
    writeBytes(file, "x");
    globals::revealInFinder(file);
    // Both registrations are undone right after the call and before any check, so a failing
    // expectation leaves nothing behind on the bus.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));

    // The checks rely on ShowItems having reached the fake before revealInFinder returned, with
    // exactly one URI.
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(manager.shown.value(0).endsWith(QStringLiteral("/a%20b%231.jpg")));
}

#include "FileTestsTest.moc"
