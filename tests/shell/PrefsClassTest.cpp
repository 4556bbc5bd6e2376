/*
 * Tests PrefsClass, a static store that keeps names and values in the parallel lists prefNames and
 * prefItems. Index 0 of each list holds a placeholder, so an empty store has size 1. On disk the
 * entries form one RC4-enciphered file of name/value fields separated by byte 0x01. InitPrefFile
 * reads that file, the Get and Set calls look up names ignoring case, and WritePrefsFile writes
 * the file back. The fixture resets the store around each test, and startWith builds a file and
 * reads it the way start-up does. Because crypt continues one keystream, RC4init must come before
 * each run of crypt calls. The tests cover the cipher, splitting and joining, size and entry
 * bounds, refused files, failed writes, links, and file modes.
 */
#include "shell/PrefsClass.h"

#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kelvara;

namespace {

// Returns a marker instead of empty bytes when the file cannot be opened, so an unreadable file
// cannot pass as an empty one and the failure message says what went wrong.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Truncate lets shorter contents replace a longer file completely.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Re-keys on every call, so each result starts at the beginning of the keystream, as the whole
// file does when it is written.
QByteArray encipher(const QByteArray& plain)
{
    PrefsClass::RC4init(PrefsClass::cipherKey());
    return PrefsClass::crypt(plain);
}

class PrefsClassTest : public test::TempHomeTest {
protected:
    void SetUp() override { PrefsClass::reset(); }
    void TearDown() override { PrefsClass::reset(); }

    // The prefs file lives inside preferencesFolder(), so any change to that folder moves the file
    // with it.
    QString prefsPath() const { return QDir(PrefsClass::preferencesFolder()).filePath(QStringLiteral("Kelvara Prefs")); }

    // Puts a file of the given plain text in place and reads it the way start-up does.
    void startWith(const QByteArray& plain)
    {
        // The folder may not exist yet in a fresh home.
        QDir().mkpath(PrefsClass::preferencesFolder());
        writeBytes(prefsPath(), encipher(plain));
        // Empties the store, so InitPrefFile fills it only from the file just written.
        PrefsClass::reset();
        ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    }
};

} // namespace

TEST(PrefsCipher, MatchesPublishedRc4Vectors)
{
    struct Row {
        QByteArray key, plain, cipherHex;
    };
    const Row rows[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    // Each row re-keys, so the rows do not share keystream.
    for (const Row& row : rows) {
        PrefsClass::RC4init(row.key);
        EXPECT_EQ(PrefsClass::crypt(row.plain).toHex(), row.cipherHex) << row.key.constData();
    }
}

// The keystream of the 40-bit key 0x0102030405 at the offsets RFC 6229 lists; the texts are
// cut at various places (the block boundary at 255 among them) and must give one stream.
TEST(PrefsCipher, OneKeystreamAcrossBlocksAndCalls)
{
    const QByteArray key = QByteArray::fromHex("0102030405");
    const struct {
        int offset;
        QByteArray hex;
    } expected[] = {
        {0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    };
    // Every cut adds up to 272 bytes but splits the stream differently; {255, 17}, for example,
    // ends the first call exactly at the 255 block boundary. Enciphering zero bytes yields the raw
    // keystream, because XOR with 0 leaves the key byte unchanged.
    const QList<QList<int>> cuts = {{272}, {255, 17}, {256, 16}, {1, 254, 1, 16}, {100, 200 - 100, 72}};
    for (const QList<int>& cut : cuts) {
        // Re-keyed for each cut, so every split must reproduce the same stream.
        PrefsClass::RC4init(key);
        QByteArray stream;
        for (int length : cut)
            stream += PrefsClass::crypt(QByteArray(length, '\0'));
        ASSERT_EQ(stream.size(), 272);
        for (const auto& row : expected)
            EXPECT_EQ(stream.mid(row.offset, 16).toHex(), row.hex) << "offset " << row.offset << " cut " << cut.size();
    }
}

TEST(PrefsCipher, BlockCryptTakesAtMostOneBlock)
{
    PrefsClass::RC4init("k");
    // Given 300 bytes, blockcrypt returns only 255.
    EXPECT_EQ(PrefsClass::blockcrypt(QByteArray(300, 'a')).size(), 255);
}

TEST(PrefsEntries, SplitAndJoin)
{
    struct Row {
        QByteArray plain;
        QList<QByteArray> names, items;
    };
    // In the rows, "a,b,c,d,e" pairs up as names a, c, e and items b, d and "", so an odd field
    // count gives the last name an empty item. "a" followed by one separator is a single entry
    // with an empty item, and "" gives no entries at all.
    const Row rows[] = {
        {"", {}, {}},
        {"a\x01" "b\x01" "c\x01" "d\x01" "e", {"a", "c", "e"}, {"b", "d", ""}},
        {"a\x01", {"a"}, {""}},
        {"\x01", {""}, {""}},
        {"a\x01\x01" "b\x01", {"a", "b"}, {"", ""}},
    };
    for (const Row& row : rows) {
        // Each list starts with one empty element, matching the store's placeholder at index 0;
        // only the entries after it are compared.
        QList<QByteArray> names{QByteArray()}, items{QByteArray()};
        PrefsClass::splitEntries(row.plain, names, items);
        EXPECT_EQ(names.mid(1), row.names) << row.plain.toHex().constData();
        EXPECT_EQ(items.mid(1), row.items) << row.plain.toHex().constData();
    }
    // Index 0 is skipped when joining. Because the last item is empty, the output ends in a
    // separator, and a placeholder alone joins to nothing.
    EXPECT_EQ(PrefsClass::joinEntries({"", "a", "c", "e"}, {"", "b", "d", ""}), QByteArray("a\x01" "b\x01" "c\x01" "d\x01" "e\x01"));
    EXPECT_EQ(PrefsClass::joinEntries({""}, {""}), QByteArray());
}

TEST_F(PrefsClassTest, MissingFileIsCreatedEmptyAndPrivate)
{
    const QString config = home.file(QStringLiteral("fresh/config"));
    // Points XDG_CONFIG_HOME at a folder that does not exist yet; preferencesFolder() then lies
    // under it, and the checks below show both are created.
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    const QFileInfo file(prefsPath());
    ASSERT_TRUE(file.isFile());
    EXPECT_EQ(file.size(), 0);
    // The mask keeps Qt's owner, group and other bits and drops its current-user bits, so group
    // and others must have no access at all.
    EXPECT_EQ(file.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(config).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Size 1 means only the placeholder is held.
    EXPECT_EQ(PrefsClass::prefNames.size(), 1);

    // Written with no entries: still empty, still private.
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    EXPECT_EQ(readBytes(prefsPath()), QByteArray());
    EXPECT_EQ(QFileInfo(prefsPath()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(PrefsClassTest, ReadThenWriteGivesTheSameBytes)
{
    // The plain text holds an unknown key, a duplicate "preload", a UTF-8 value and a final value
    // of bytes that are not text. Reading and then writing it unchanged must give back the very
    // same bytes.
    const QByteArray plain = QByteArray("defCreator\x01ogle\x01unknownKey\x01kept as it is\x01preload\x01true\x01"
                                        "preload\x01" "false\x01mark1\x01") +
                             QString::fromUtf8("Ünïcödé ✓").toUtf8() + QByteArray("\x01webtext\x01\r\n\xff\xfe");
    startWith(plain);
    const QByteArray before = readBytes(prefsPath());
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    EXPECT_EQ(readBytes(prefsPath()), before);
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("mark1"), QString()), QString::fromUtf8("Ünïcödé ✓"));
}

TEST_F(PrefsClassTest, LookupsIgnoreCaseAndTakeTheFirstEntry)
{
    // "Preload" comes first with true, so a lookup of "preload" finds it and ignores the later
    // "false".
    startWith("Preload\x01true\x01preload\x01" "false\x01webTITLE\x01One\x01" "flag\x01TRUE\x01" "other\x01yes");
    EXPECT_TRUE(PrefsClass::GetPrefBoolean(QStringLiteral("preload"), false));
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("webtitle"), QStringLiteral("none")), QStringLiteral("One"));

    struct Row {
        const char* key;
        bool def, expected;
    };
    const Row rows[] = {
        {"flag", false, true},       // "TRUE" in capitals reads as true
        {"other", true, false},      // any text but "true" is false, whatever the default
        {"missing", true, true},     // a missing key takes the default
        {"missing", false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PrefsClass::GetPrefBoolean(QString::fromLatin1(row.key), row.def), row.expected) << row.key;

    // Only the first "preload" is replaced; both are written back.
    PrefsClass::SetPrefBoolean(QStringLiteral("PRELOAD"), false);
    PrefsClass::SetPrefString(QStringLiteral("newKey"), QStringLiteral("new"));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    // Re-keyed so the file deciphers from the start of the keystream.
    PrefsClass::RC4init(PrefsClass::cipherKey());
    EXPECT_EQ(PrefsClass::crypt(readBytes(prefsPath())),
              QByteArray("Preload\x01" "false\x01preload\x01" "false\x01webTITLE\x01One\x01" "flag\x01TRUE\x01"
                         "other\x01yes\x01newKey\x01new"));
}

TEST_F(PrefsClassTest, SeparatorInsideATextCannotShiftTheOtherSettings)
{
    startWith("webtitle\x01old\x01subdir\x01true\x01mark1\x01" "First");
    // A 0x01 inside a value or a name is dropped when written: "a", 0x01, "b" reads back as "ab",
    // and the name reads back as "webauthor" with an empty value. subdir and mark1 therefore stay
    // aligned with their own values.
    PrefsClass::SetPrefString(QStringLiteral("webtitle"), QStringLiteral("a\x01" "b"));
    PrefsClass::SetPrefString(QStringLiteral("we\x01" "bauthor"), QStringLiteral("\x01"));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());

    PrefsClass::reset();
    ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("webtitle"), QString()), QStringLiteral("ab"));
    EXPECT_TRUE(PrefsClass::GetPrefBoolean(QStringLiteral("subdir"), false));
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("mark1"), QString()), QStringLiteral("First"));
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("webauthor"), QStringLiteral("none")), QString());
}

TEST_F(PrefsClassTest, FailedWriteKeepsTheOldBytes)
{
    startWith("mark1\x01" "First");
    const QByteArray before = readBytes(prefsPath());
    PrefsClass::SetPrefString(QStringLiteral("mark1"), QStringLiteral("a much longer name than before"));

    // A full disk: every write beyond a few bytes fails (this holds for root as well).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Caps every file this process writes at 4 bytes. Writing past the cap raises SIGXFSZ, which
    // would end the process, so the signal is ignored first and the write fails with an error
    // instead.
    tiny.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString error;
    const bool written = PrefsClass::WritePrefsFile(&error);
    // Both limits are restored at once, before the checks below, so nothing later in the run is
    // affected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(prefsPath()), before);
    // Only the prefs file is left in the folder, hidden files included, so the temporary file used
    // for the failed write was removed.
    EXPECT_EQ(QDir(PrefsClass::preferencesFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "the temporary file is removed";
}

TEST_F(PrefsClassTest, ReadOnlyFolderKeepsTheOldBytes)
{
    const test::WithoutPermissionOverride asUser; // root would write into the folder anyway
    ASSERT_TRUE(asUser.active());
    startWith("mark1\x01" "First");
    const QByteArray before = readBytes(prefsPath());
    PrefsClass::SetPrefString(QStringLiteral("mark1"), QStringLiteral("Changed"));
    // With read and execute only, no file can be created in the folder; write access is given back
    // before the bytes are compared.
    QFile::setPermissions(PrefsClass::preferencesFolder(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(PrefsClass::WritePrefsFile());
    QFile::setPermissions(PrefsClass::preferencesFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readBytes(prefsPath()), before);
}

TEST_F(PrefsClassTest, FileThatCannotBeReadIsNotReplaced)
{
    // InitPrefFile fails with an error and leaves the existing "kept" entry alone, and
    // WritePrefsFile then refuses to replace the folder.
    QDir().mkpath(prefsPath()); // a folder in the file's place
    PrefsClass::prefNames.append("kept");
    PrefsClass::prefItems.append("value");
    QString error;
    EXPECT_FALSE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(PrefsClass::prefNames, (QList<QByteArray>{"", "kept"}));
    EXPECT_FALSE(PrefsClass::WritePrefsFile());
    EXPECT_TRUE(QFileInfo(prefsPath()).isDir());

    // A link that points nowhere is neither followed to create a file nor replaced.
    QDir(prefsPath()).removeRecursively();
    const QString target = home.file(QStringLiteral("elsewhere"));
    // A dangling link: reading fails, and the link's target is not created.
    ASSERT_TRUE(QFile::link(target, prefsPath()));
    EXPECT_FALSE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(PrefsClassTest, WriteReplacesALinkInsteadOfWritingThroughIt)
{
    QDir().mkpath(PrefsClass::preferencesFolder());
    const QString target = home.file(QStringLiteral("shared-prefs"));
    writeBytes(target, encipher("mark1\x01" "Linked"));
    // A link to a real file is read through it.
    ASSERT_TRUE(QFile::link(target, prefsPath()));
    ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("mark1"), QString()), QStringLiteral("Linked"));

    PrefsClass::SetPrefString(QStringLiteral("mark1"), QStringLiteral("Changed"));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    // Writing replaces the link with a regular file, leaving the link's target holding its old
    // bytes.
    EXPECT_FALSE(QFileInfo(prefsPath()).isSymLink());
    EXPECT_EQ(readBytes(target), encipher("mark1\x01" "Linked"));
    EXPECT_EQ(readBytes(prefsPath()), encipher("mark1\x01" "Changed"));
}

TEST_F(PrefsClassTest, OnlyARegularFileOfAtMostOneMebibyteIsRead)
{
    QDir().mkpath(PrefsClass::preferencesFolder());
    const QByteArray large(2 * 1024 * 1024, 'x');
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        bool read;
    } rows[] = {
        // Opening a FIFO would wait for a writer for ever; /dev/zero never ends.
        {"fifo", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, false},
        {"link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         false},
        {"2 MiB", [&](const QString& path) { writeBytes(path, large); }, false},
        {"1 MiB + 1", [](const QString& path) { writeBytes(path, QByteArray(1024 * 1024 + 1, 'x')); }, false},
        {"exactly 1 MiB", [](const QString& path) { writeBytes(path, QByteArray(1024 * 1024, 'x')); }, true},
    };
    // For each refused kind of file, the store stays empty and a later write is refused, so the
    // file's contents stay as they were.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(prefsPath());
        row.make(prefsPath());
        PrefsClass::reset();
        QString error;
        EXPECT_EQ(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs"), &error), row.read);
        EXPECT_EQ(error.isEmpty(), row.read);
        if (row.read)
            continue;
        EXPECT_EQ(PrefsClass::prefNames.size(), 1);
        // What is there is not the program's to replace.
        PrefsClass::SetPrefString(QStringLiteral("mark1"), QStringLiteral("Mine"));
        EXPECT_FALSE(PrefsClass::WritePrefsFile());
    }
    // The same holds after a 2 MiB regular file: it is neither read nor overwritten.
    writeBytes(prefsPath(), large);
    PrefsClass::reset();
    EXPECT_FALSE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    EXPECT_FALSE(PrefsClass::WritePrefsFile());
    EXPECT_EQ(readBytes(prefsPath()), large);
}

TEST_F(PrefsClassTest, UnchangedValuesKeepTheirBytesAndOldTextReadsAsLatin1)
{
    // An older file's single-byte name beside UTF-8 text.
    const QByteArray plain("mark1\x01" "Caf\xE9\x01" "mark2\x01" "Gr\xC3\xBC\xC3\x9F\x01" "m\xE4rk\x01" "x");
    startWith(plain);
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("mark1"), QString()), QString::fromUtf8("Café"));
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("mark2"), QString()), QString::fromUtf8("Grüß"));
    EXPECT_EQ(PrefsClass::GetPrefString(QString::fromUtf8("mäRK"), QString()), QStringLiteral("x"));

    PrefsClass::SetPrefString(QStringLiteral("mark1"), QString::fromUtf8("Café"));
    PrefsClass::SetPrefString(QStringLiteral("mark2"), QString::fromUtf8("Grüß"));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    EXPECT_EQ(readBytes(prefsPath()), encipher(plain));

    // A changed value is written as UTF-8.
    PrefsClass::SetPrefString(QStringLiteral("mark1"), QString::fromUtf8("Cafés"));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    EXPECT_EQ(readBytes(prefsPath()),
              encipher("mark1\x01" "Caf\xC3\xA9s\x01" "mark2\x01" "Gr\xC3\xBC\xC3\x9F\x01" "m\xE4rk\x01" "x"));
}

// A pasted text of megabytes once made a file the reader refused at every later start.
TEST_F(PrefsClassTest, OversizedTextsAreKeptWithinTheirBoundsAndReadBackAsWritten)
{
    ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    // Two-byte letters after one ASCII letter: the even bound falls inside a letter, and the
    // cut must fall before it. Names likewise.
    static_assert(PrefsClass::kMaxValueBytes % 2 == 0 && PrefsClass::kMaxNameBytes % 2 == 0);
    // One ASCII byte followed by two-byte letters puts each letter on bytes 1–2, 3–4 and so on. An
    // even bound N would end in the middle of the letter on bytes N−1 and N, so the cut gives N−1
    // bytes; the test accepts N−1 or N.
    const QString huge = QStringLiteral("x") + QString(800 * 1024, QChar(0x00E4)) + QStringLiteral("end");
    PrefsClass::SetPrefString(QStringLiteral("webtext"), huge);
    // This adds twice as many entries as the store holds. Each name is "k", two digits, then one
    // hundred two-byte letters. A cut between letters leaves an odd byte count, which is why a
    // name cut by the even bound keeps kMaxNameBytes − 1 bytes and ends in a whole letter.
    for (int i = 0; i < 2 * PrefsClass::kMaxEntries; ++i)
        PrefsClass::SetPrefString(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')) + QString(100, QChar(0x00F6)), huge);
    // A program setting set when the store is full takes the place of another entry.
    PrefsClass::SetPrefString(QStringLiteral("webtitle"), QStringLiteral("a title past the last entry"));
    QList<QPair<QString, QString>> held;
    // Starts at 1 to skip the placeholder.
    for (qsizetype i = 1; i < PrefsClass::prefNames.size(); ++i)
        held.append({PrefsClass::decodeText(PrefsClass::prefNames[i]), PrefsClass::decodeText(PrefsClass::prefItems[i])});
    ASSERT_EQ(held.size(), PrefsClass::kMaxEntries);
    EXPECT_EQ(held.last(), qMakePair(QStringLiteral("webtitle"), QStringLiteral("a title past the last entry")));
    for (const auto& [name, value] : held) {
        if (name.startsWith(u'k')) {
            EXPECT_EQ(name.toUtf8().size(), PrefsClass::kMaxNameBytes - 1) << name.toStdString();
            EXPECT_TRUE(name.endsWith(QChar(0x00F6))) << name.toStdString();
        }
    }
    // The first entry held is "webtext", cut to a prefix of the huge text.
    EXPECT_TRUE(huge.startsWith(held.first().second));
    EXPECT_LE(held.first().second.toUtf8().size(), PrefsClass::kMaxValueBytes);
    EXPECT_GE(held.first().second.toUtf8().size(), PrefsClass::kMaxValueBytes - 1);

    QString error;
    ASSERT_TRUE(PrefsClass::WritePrefsFile(&error)) << error.toStdString();
    // A store at its bounds writes a file within kMaxFileSize, so the file can be read at the next
    // start.
    EXPECT_LE(QFileInfo(prefsPath()).size(), PrefsClass::kMaxFileSize);
    PrefsClass::reset();
    ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs"), &error)) << error.toStdString();
    for (const auto& [name, value] : held)
        EXPECT_EQ(PrefsClass::GetPrefString(name, QStringLiteral("<missing>")), value) << name.toStdString();
}

TEST_F(PrefsClassTest, AFileFromElsewhereIsReadWithinTheSameBounds)
{
    // A file made outside the program, with an oversized value and more entries than the store
    // holds: the value is cut to kMaxValueBytes and the list to kMaxEntries on reading.
    QByteArray plain = "webtext\x01" + QByteArray(PrefsClass::kMaxValueBytes + 10, 'w');
    for (int i = 0; i < PrefsClass::kMaxEntries + 5; ++i)
        plain += "\x01key" + QByteArray::number(i) + "\x01value";
    startWith(plain);
    EXPECT_EQ(PrefsClass::prefNames.size(), PrefsClass::kMaxEntries + 1);
    EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("webtext"), QString()),
              QString(PrefsClass::kMaxValueBytes, u'w'));
    ASSERT_TRUE(PrefsClass::WritePrefsFile());
    PrefsClass::reset();
    EXPECT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
    EXPECT_EQ(PrefsClass::prefNames.size(), PrefsClass::kMaxEntries + 1);
}

// A file full of entries the program does not know (another version's, or a damaged file
// deciphered to junk) once kept the program's own settings out for good.
TEST_F(PrefsClassTest, TheProgramSettingsAlwaysHaveRoom)
{
    QByteArray foreign;
    // Forty unknown entries followed by "MARK9". The row below lists which of them survive once
    // the program's own keys are set.
    for (int i = 0; i < 40; ++i)
        foreign += "other" + QByteArray::number(i) + "\x01value" + QByteArray::number(i) + "\x01";
    foreign += "MARK9\x01" "Kept past the others";
    QByteArray junk(20 * 1024, Qt::Uninitialized);
    // Fixed seed, so the junk is the same on every run.
    std::mt19937 random(43);
    for (char& byte : junk)
        byte = char(random());
    QList<QByteArray> junkNames{QByteArray()}, junkItems{QByteArray()};
    // The junk is written as it is, so the reader sees it deciphered; splitting encipher(junk)
    // gives exactly what the reader gets, and it must hold more entries than the store can keep.
    PrefsClass::splitEntries(encipher(junk), junkNames, junkItems);
    ASSERT_GT(junkNames.size(), PrefsClass::kMaxEntries + 1) << "the junk must overfill the store";

    const struct {
        const char* what;
        QByteArray file;
        QStringList kept, dropped; // entries of the file that stay, and that give way
    } rows[] = {
        {"40 entries of another version", encipher(foreign), {"other0", "other13", "mark9"}, {"other14", "other39"}},
        {"20 KB of junk", junk, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QDir().mkpath(PrefsClass::preferencesFolder());
        writeBytes(prefsPath(), row.file);
        PrefsClass::reset();
        ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
        if (row.kept.contains(QStringLiteral("mark9"))) {
            EXPECT_EQ(PrefsClass::GetPrefString(QStringLiteral("mark9"), QString()), QStringLiteral("Kept past the others"));
        }

        // Every program key is set. After writing and reading back, each must be present however
        // full the file was.
        for (const char* key : PrefsClass::kProgramKeys)
            PrefsClass::SetPrefString(QString::fromLatin1(key), QStringLiteral("set: ") + QLatin1String(key));
        QString error;
        ASSERT_TRUE(PrefsClass::WritePrefsFile(&error)) << error.toStdString();
        PrefsClass::reset();
        ASSERT_TRUE(PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs")));
        EXPECT_LE(PrefsClass::prefNames.size(), PrefsClass::kMaxEntries + 1);
        for (const char* key : PrefsClass::kProgramKeys)
            EXPECT_EQ(PrefsClass::GetPrefString(QString::fromLatin1(key), QString()),
                      QStringLiteral("set: ") + QLatin1String(key)) << key;
        for (const QString& name : row.kept) {
            if (name.startsWith(QLatin1String("other"))) {
                EXPECT_EQ(PrefsClass::GetPrefString(name, QString()), QStringLiteral("value") + name.mid(5));
            }
        }
        // A dropped entry reads back as the default.
        for (const QString& name : row.dropped)
            EXPECT_EQ(PrefsClass::GetPrefString(name, QStringLiteral("<dropped>")), QStringLiteral("<dropped>"));
    }
}

TEST_F(PrefsClassTest, TheFileKeepsItsModeAndAReadOnlyOneStaysAsItIs)
{
    const struct {
        QFile::Permissions mode;
        bool changed;  // a setting differs from the file
        bool written;
        const char* plain; // what the file holds afterwards
    } rows[] = {
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, true, true, "mark1\x01" "Changed"},
        {QFile::ReadOwner, true, false, "mark1\x01" "First"},
        {QFile::ReadOwner, false, true, "mark1\x01" "First"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.mode) << (row.changed ? " changed" : " unchanged"));
        // The previous row may have left the file read-only, so the owner is given write access
        // again before startWith replaces the file.
        if (QFileInfo::exists(prefsPath()))
            QFile::setPermissions(prefsPath(), QFile::ReadOwner | QFile::WriteOwner);
        startWith("mark1\x01" "First");
        ASSERT_TRUE(QFile::setPermissions(prefsPath(), row.mode));
        PrefsClass::SetPrefString(QStringLiteral("mark1"), row.changed ? QStringLiteral("Changed") : QStringLiteral("First"));
        QString error;
        EXPECT_EQ(PrefsClass::WritePrefsFile(&error), row.written);
        EXPECT_EQ(error.isEmpty(), row.written) << error.toStdString();
        EXPECT_EQ(readBytes(prefsPath()), encipher(row.plain));
        EXPECT_EQ(QFileInfo(prefsPath()).permissions() & 0x7077, row.mode);
    }
}
