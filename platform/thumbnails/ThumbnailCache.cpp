#include "platform/thumbnails/ThumbnailCache.h"

#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/AtomicFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

#include <cerrno>
#include <sys/stat.h>

namespace kelvara::ThumbnailCache {

namespace {

const QString kUriKey = QStringLiteral("Thumb::URI");
const QString kMTimeKey = QStringLiteral("Thumb::MTime");
const QString kSizeKey = QStringLiteral("Thumb::Size");
const QString kMimeKey = QStringLiteral("Thumb::Mimetype");
// Which program made an entry, and under which revision of our colour rule.
const QString kSoftwareKey = QStringLiteral("Software");
const QString kColorRuleKey = QStringLiteral("X-Kelvara::ColorRule");
const QString kSoftware = QStringLiteral("Kelvara");
constexpr int kFastestDeflate = 11;

// The characters GLib leaves alone in the path of a file URI.
bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case '=': case '@': case '_': case '~':
        return true;
    default:
        return false;
    }
}

struct FileFacts {
    qint64 mtime = 0;
    qint64 size = 0;
};

// stat(2) rather than QFileInfo: the seconds are what other programs compare.
bool regularFile(const QString& path, FileFacts* facts = nullptr)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (facts) {
        facts->mtime = st.st_mtime;
        facts->size = st.st_size;
    }
    return true;
}

// Creates the missing folders of a path, each private to the user as the cache must be.
bool makeFolders(const QString& path)
{
    QStringList missing;
    for (QString at = path; !QFileInfo(at).isDir(); at = QFileInfo(at).path()) {
        if (at == QFileInfo(at).path())
            return false;
        missing.prepend(at);
    }
    for (const QString& at : missing) {
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(path).isDir();
}

QImage readEntry(const QString& entry)
{
    // Only a regular file, opened without blocking: a FIFO in its place would hold the
    // reading worker for ever.
    QFile file;
    if (!PictureSniffer::openRegularFile(file, entry))
        return QImage();
    QImageReader reader(&file, "png");
    // Keys come from the decoded picture: the reader's own text() mangles "Thumb::" keys.
    return reader.read();
}

bool validFor(const QImage& entry, const FileFacts& facts)
{
    bool ok = false;
    const qint64 mtime = entry.text(kMTimeKey).trimmed().toLongLong(&ok);
    return ok && mtime == facts.mtime;
}

// Who made an entry: carried along when the entry follows its file.
struct Maker {
    QString software;
    QString colorRule;
};

Maker us()
{
    return {kSoftware, QString::number(ColorRule::kRevision)};
}

Maker makerOf(const QImage& entry)
{
    return {entry.text(kSoftwareKey), entry.text(kColorRuleKey)};
}

// An entry made before the colour rule converted inks and grey profiles (or by a program that
// does not) shows such a picture in the wrong colours; every other picture looks the same
// under every revision. Only entries not made under this revision cost a look at the file.
bool colorsStillHold(const QImage& entry, const QString& path)
{
    return makerOf(entry).colorRule == us().colorRule || !inksOrProfiledGrey(path);
}

// Writes the entry through a temporary file in the cache folder, renamed over the old one,
// so that readers never see half a PNG and a symbolic link in its place is replaced, not
// followed.
bool store(const QString& path, const QImage& fitted, const FileFacts& facts, const Maker& maker)
{
    if (!makeFolders(folder()))
        return false;
    // Only the pixels: text the picture carries from its source (a comment, another program's
    // Thumb:: keys) would be read by other programs as facts about this entry.
    QImage picture = QImage(fitted.constBits(), fitted.width(), fitted.height(), fitted.bytesPerLine(),
                            fitted.format())
                         .copy();
    picture.setText(kUriKey, QString::fromLatin1(fileUri(path)));
    picture.setText(kMTimeKey, QString::number(facts.mtime));
    picture.setText(kSizeKey, QString::number(facts.size));
    picture.setText(kMimeKey, QMimeDatabase().mimeTypeForFile(path).name());
    if (!maker.software.isEmpty())
        picture.setText(kSoftwareKey, maker.software);
    if (!maker.colorRule.isEmpty())
        picture.setText(kColorRuleKey, maker.colorRule);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // zlib's fastest level (Qt counts 0 to 100): it deflates a photograph's thumbnail five
    // times as fast as the default for a tenth more bytes.
    writer.setCompression(kFastestDeflate);
    if (!writer.write(picture))
        return false;
    // An entry is made again when it is lost: a folder of thumbnails does not wait for the
    // disk once per file.
    return writeFileAtomically(entryPath(path), bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner, nullptr,
                               Durability::CacheEntry);
}

void rekeyFile(const QString& from, const QString& to)
{
    const QString oldEntry = entryPath(from);
    if (!QFileInfo::exists(oldEntry))
        return;
    FileFacts facts;
    QImage picture = readEntry(oldEntry);
    if (!picture.isNull() && regularFile(to, &facts) && validFor(picture, facts))
        store(to, picture.convertToFormat(QImage::Format_ARGB32), facts, makerOf(picture));
    QFile::remove(oldEntry);
}

// The regular files below a folder, symbolic links to folders not followed.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

bool realFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace

QByteArray fileUri(const QByteArray& localPath)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray uri("file://");
    uri.reserve(uri.size() + localPath.size() * 3);
    for (const char ch : localPath) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInPath(c)) {
            uri.append(ch);
        } else {
            uri.append('%');
            uri.append(kHex[c >> 4]);
            uri.append(kHex[c & 0xF]);
        }
    }
    return uri;
}

QByteArray fileUri(const QString& path)
{
    return fileUri(QFile::encodeName(path));
}

QString folder()
{
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cacheHome.isEmpty() || !QDir::isAbsolutePath(cacheHome))
        cacheHome = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cacheHome) + QStringLiteral("/thumbnails/normal");
}

QString entryPath(const QString& path)
{
    const QByteArray md5 = QCryptographicHash::hash(fileUri(path), QCryptographicHash::Md5).toHex();
    return folder() + QLatin1Char('/') + QString::fromLatin1(md5) + QStringLiteral(".png");
}

QImage read(const QString& path)
{
    FileFacts facts;
    if (!regularFile(path, &facts))
        return QImage();
    const QImage entry = readEntry(entryPath(path));
    if (entry.isNull() || !validFor(entry, facts) || !colorsStillHold(entry, path))
        return QImage();
    return entry.convertToFormat(QImage::Format_ARGB32);
}

bool has(const QString& path)
{
    return !read(path).isNull();
}

bool write(const QString& path, const QImage& fitted)
{
    if (fitted.isNull() || fitted.width() > kNormalSize || fitted.height() > kNormalSize)
        return false;
    FileFacts facts;
    if (!regularFile(path, &facts))
        return false;
    // 8-bit RGBA is the one form every reader of the cache takes.
    return store(path, fitted.convertToFormat(QImage::Format_ARGB32), facts, us());
}

void rekey(const QString& from, const QString& to)
{
    if (!realFolder(to)) {
        rekeyFile(from, to);
        return;
    }
    for (const QString& file : filesBelow(to))
        rekeyFile(from + file.mid(to.size()), file);
}

void forget(const QString& path)
{
    if (realFolder(path)) {
        for (const QString& file : filesBelow(path))
            QFile::remove(entryPath(file));
    }
    QFile::remove(entryPath(path));
}

void removeStaleTemporaries()
{
    kelvara::removeStaleTemporaries(folder());
}

} // namespace kelvara::ThumbnailCache
