#include "shell/PrefsClass.h"

#include "platform/runtime/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KELVARA_PREFS_KEY
#define KELVARA_PREFS_KEY "plentiwax"
#endif

namespace kelvara::PrefsClass {

QList<QByteArray> prefNames{QByteArray()};
QList<QByteArray> prefItems{QByteArray()};
QString prefFile;
QString readError;

namespace {

// The RC4 permutation and its two indices; one running keystream for the whole module.
std::array<unsigned char, 256> state;
unsigned x = 0;
unsigned y = 0;

constexpr char kSeparator = '\x01';
constexpr auto kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int findEntry(const QString& key)
{
    for (qsizetype i = 1; i < prefNames.size(); ++i) {
        if (decodeText(prefNames[i]).compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The bytes cut to `bound`, never inside a UTF-8 character.
QByteArray bounded(QByteArray bytes, qsizetype bound)
{
    if (bytes.size() <= bound)
        return bytes;
    qsizetype cut = bound;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QByteArray withoutSeparator(const QString& text, qsizetype bound)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace(kSeparator, QByteArray());
    return bounded(bytes, bound);
}

constexpr qsizetype kProgramKeyCount = qsizetype(std::size(kProgramKeys));

// The place of `name` among the program keys (letter case ignored), or -1.
qsizetype programKeyIndex(const QByteArray& name)
{
    // No program key is longer than 11 letters: a longer name (junk, mostly) is not decoded.
    if (name.size() > 4 * 11)
        return -1;
    const QString text = decodeText(name);
    for (qsizetype k = 0; k < kProgramKeyCount; ++k) {
        if (text.compare(QLatin1String(kProgramKeys[k]), Qt::CaseInsensitive) == 0)
            return k;
    }
    return -1;
}

// For each entry, whether it holds a program setting: the first entry under a program key
// (the only one ever read or replaced).
QList<bool> programSettings(const QList<QByteArray>& names)
{
    QList<bool> setting(names.size(), false);
    std::array<bool, std::size(kProgramKeys)> seen{};
    for (qsizetype i = 1; i < names.size(); ++i) {
        const qsizetype key = programKeyIndex(names[i]);
        if (key >= 0 && !seen[std::size_t(key)]) {
            seen[std::size_t(key)] = true;
            setting[i] = true;
        }
    }
    return setting;
}

// Keeps what was read within the bounds the writer keeps, so a file written by anything
// else still comes back as one the program reads. The program's settings are always kept;
// other entries fill the room left, in their order, and the rest are dropped.
void keepWithinBounds(QList<QByteArray>& names, QList<QByteArray>& items)
{
    const QList<bool> setting = programSettings(names);
    qsizetype room = kMaxEntries - setting.count(true);
    QList<QByteArray> keptNames{QByteArray()};
    QList<QByteArray> keptItems{QByteArray()};
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (!setting[i]) {
            if (room <= 0)
                continue;
            --room;
        }
        keptNames.append(bounded(names[i], kMaxNameBytes));
        keptItems.append(bounded(items[i], kMaxValueBytes));
    }
    names = keptNames;
    items = keptItems;
}

// Makes room for one more entry in a full store by dropping the last entry that is not a
// program setting. False when there is none.
bool dropLastOtherEntry()
{
    const QList<bool> setting = programSettings(prefNames);
    for (qsizetype i = prefNames.size() - 1; i > 0; --i) {
        if (!setting[i]) {
            prefNames.removeAt(i);
            prefItems.removeAt(i);
            return true;
        }
    }
    return false;
}

bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Makes a missing preferences file empty without following a link that points nowhere.
bool createEmpty(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return setError(error, QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return true;
}

QString systemError(const QString& what, const QString& path)
{
    return what + QLatin1Char(' ') + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Reads the whole file when it is a regular file of at most kMaxFileSize bytes. Anything
// else in its place is never opened: a FIFO would block start-up, and a device such as
// /dev/zero would never end.
bool readSmallRegularFile(const QString& path, QByteArray* bytes, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (::stat(native.constData(), &before) != 0)
        return setError(error, systemError(QStringLiteral("cannot read"), path));
    if (!S_ISREG(before.st_mode))
        return setError(error, path + QStringLiteral(" is not a regular file"));
    if (before.st_size > kMaxFileSize)
        return setError(error, path + QStringLiteral(" is larger than 1 MiB"));
    // O_NONBLOCK: should a FIFO take the file's place after the check, opening still returns.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return setError(error, systemError(QStringLiteral("cannot read"), path));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return setError(error, path + QStringLiteral(" is not a regular file"));
    }
    QByteArray content(kMaxFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const QString reason = systemError(QStringLiteral("cannot read"), path);
            ::close(fd);
            return setError(error, reason);
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    // A file that grew past the bound while it was read counts as too large as well.
    if (got > kMaxFileSize)
        return setError(error, path + QStringLiteral(" is larger than 1 MiB"));
    content.truncate(got);
    *bytes = content;
    return true;
}

} // namespace

QByteArray cipherKey()
{
    // Not a secret: anyone holding the program can read the file. The cipher only keeps the
    // settings from being read or edited by accident, and the default key keeps older files
    // readable.
    return QByteArrayLiteral(KELVARA_PREFS_KEY);
}

void reset()
{
    prefNames = {QByteArray()};
    prefItems = {QByteArray()};
    prefFile.clear();
    readError.clear();
}

QString preferencesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

void RC4init(const QByteArray& key)
{
    for (unsigned i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    x = 0;
    y = 0;
    if (key.isEmpty())
        return;
    unsigned j = 0;
    qsizetype k = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = (j + state[i] + static_cast<unsigned char>(key[k])) % 256;
        std::swap(state[i], state[j]);
        k = (k + 1) % key.size();
    }
}

QByteArray blockcrypt(const QByteArray& block)
{
    QByteArray out = block.left(255);
    for (qsizetype p = 0; p < out.size(); ++p) {
        x = (x + 1) % 256;
        y = (y + state[x]) % 256;
        std::swap(state[x], state[y]);
        const unsigned char k = state[(state[x] + state[y]) % 256];
        out[p] = char(static_cast<unsigned char>(out[p]) ^ k);
    }
    return out;
}

QByteArray crypt(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); at += 255)
        out += blockcrypt(text.mid(at, 255));
    return out;
}

QByteArray joinEntries(const QList<QByteArray>& names, const QList<QByteArray>& items)
{
    QByteArray plain;
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (i > 1)
            plain += kSeparator;
        plain += names[i];
        plain += kSeparator;
        plain += i < items.size() ? items[i] : QByteArray();
    }
    return plain;
}

void splitEntries(const QByteArray& plain, QList<QByteArray>& names, QList<QByteArray>& items)
{
    if (plain.isEmpty())
        return;
    const QList<QByteArray> fields = plain.split(kSeparator);
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        names.append(fields[i]);
        items.append(i + 1 < fields.size() ? fields[i + 1] : QByteArray());
    }
}

namespace {

bool readPrefFile(const QString& name, QString* error)
{
    RC4init(cipherKey());
    const QString folder = preferencesFolder();
    if (folder.isEmpty())
        return setError(error, QStringLiteral("no configuration folder"));
    // prefFile is set only once the file is known to be ours to rewrite: a file that could
    // not be read is not replaced at quit by one that lacks its settings.
    prefFile.clear();
    const QString path = QDir(folder).filePath(name);

    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        if (!makePrivateFolder(folder, error) || !createEmpty(path, error))
            return false;
        prefFile = path;
        return true;
    }
    QByteArray bytes;
    if (!readSmallRegularFile(path, &bytes, error))
        return false;
    splitEntries(crypt(bytes), prefNames, prefItems);
    keepWithinBounds(prefNames, prefItems);
    prefFile = path;
    return true;
}

} // namespace

bool InitPrefFile(const QString& name, QString* error)
{
    QString reason;
    readError.clear();
    if (readPrefFile(name, &reason))
        return true;
    readError = reason;
    return setError(error, reason);
}

QString decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString GetPrefString(const QString& key, const QString& def)
{
    const int i = findEntry(key);
    return i < 0 ? def : decodeText(prefItems[i]);
}

bool GetPrefBoolean(const QString& key, bool def)
{
    const QString value = GetPrefString(key, def ? QStringLiteral("true") : QStringLiteral("false"));
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void SetPrefString(const QString& key, const QString& value)
{
    const QByteArray name = withoutSeparator(key, kMaxNameBytes);
    const QByteArray item = withoutSeparator(value, kMaxValueBytes);
    const int i = findEntry(QString::fromUtf8(name));
    if (i >= 0) {
        // An unchanged value keeps its bytes, so an older file's single-byte text survives.
        if (decodeText(prefItems[i]) != decodeText(item))
            prefItems[i] = item;
        return;
    }
    // A full store refuses entries of its own making, never the program's settings.
    if (prefNames.size() > kMaxEntries && (programKeyIndex(name) < 0 || !dropLastOtherEntry()))
        return;
    prefNames.append(name);
    prefItems.append(item);
}

void SetPrefBoolean(const QString& key, bool value)
{
    SetPrefString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool WritePrefsFile(QString* error)
{
    RC4init(cipherKey());
    if (prefFile.isEmpty())
        return setError(error, readError.isEmpty()
                                   ? QStringLiteral("the preferences file could not be opened at start-up; it is left as it was")
                                   : QStringLiteral("the preferences file could not be read at start-up (") + readError
                                         + QStringLiteral("), so it is left as it was"));
    const QByteArray bytes = crypt(joinEntries(prefNames, prefItems));
    QFileDevice::Permissions permissions = kFilePermissions;
    const QFileInfo held(prefFile);
    if (held.isFile() && !held.isSymLink()) {
        permissions = held.permissions();
        // Read-only is the owner's word that the settings stay as they are.
        if (!(permissions & QFileDevice::WriteOwner)) {
            QByteArray stored;
            if (readSmallRegularFile(prefFile, &stored, nullptr) && stored == bytes)
                return true;
            return setError(error, prefFile + QStringLiteral(" is read-only"));
        }
    }
    if (!makePrivateFolder(QFileInfo(prefFile).absolutePath(), error))
        return false;
    return writeFileAtomically(prefFile, bytes, permissions, error);
}

} // namespace kelvara::PrefsClass
