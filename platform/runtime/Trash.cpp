#include "platform/runtime/Trash.h"

#include "platform/runtime/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara::Trash {

namespace {

// Tries before giving up on a free name: only a trash full of one name gets that far.
constexpr int kNameTries = 10000;

struct Place {
    QString folder;      // the trash folder, holding files/ and info/
    QByteArray pathText; // the item's path as its information file names it
};

bool statOf(const QString& path, struct stat& info)
{
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// A folder of this user, not a link: a trash others could swap would take our files.
bool ownFolder(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid();
}

bool makeOwnFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ownFolder(path);
}

// The highest folder above `folder` (a canonical path) on the same device: its mount point.
QString topFolder(const QString& folder, dev_t device)
{
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).path();
        struct stat info;
        if (!statOf(parent, info) || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// The trash of a device other than the home trash's.
QString topTrash(const QString& top)
{
    const QString uid = QString::number(::getuid());
    const QString shared = top == QLatin1String("/") ? QStringLiteral("/.Trash") : top + QStringLiteral("/.Trash");
    struct stat info;
    // An administrator's shared trash counts only as a real, sticky folder.
    if (::lstat(QFile::encodeName(shared).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_mode & S_ISVTX)) {
        const QString own = shared + '/' + uid;
        if (makeOwnFolder(own))
            return own;
    }
    const QString own = (top == QLatin1String("/") ? QString() : top) + QStringLiteral("/.Trash-") + uid;
    return makeOwnFolder(own) ? own : QString();
}

bool placeFor(const QString& item, Place& place)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without the data folder the home trash could not be made where file managers look.
    QDir().mkpath(data);
    const QString folder = QFileInfo(QFileInfo(item).path()).canonicalFilePath();
    struct stat home;
    struct stat here;
    if (folder.isEmpty() || !statOf(data, home) || !statOf(folder, here))
        return false;
    if (here.st_dev == home.st_dev) {
        place.folder = data + QStringLiteral("/Trash");
        place.pathText = QFile::encodeName(QDir::cleanPath(item));
        return makeOwnFolder(place.folder);
    }
    const QString top = topFolder(folder, here.st_dev);
    place.folder = topTrash(top);
    // A trash at the top of a device names its items from there, so a disk mounted
    // elsewhere next time still restores them.
    const QString within = folder.mid(top == QLatin1String("/") ? 1 : top.size() + 1);
    const QString name = QFileInfo(item).fileName();
    place.pathText = QFile::encodeName(within.isEmpty() ? name : within + '/' + name);
    return !place.folder.isEmpty();
}

// "photo.jpg", "photo 1.jpg", "photo 2.jpg", ...
QString numbered(const QString& name, int n)
{
    if (n == 0)
        return name;
    const int dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + ' ' + QString::number(n);
    return name.left(dot) + ' ' + QString::number(n) + name.mid(dot);
}

bool exists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QByteArray escapedPath(const QByteArray& path)
{
    return path.toPercentEncoding("/");
}

QByteArray infoText(const QByteArray& path, const QDateTime& deleted)
{
    return QByteArrayLiteral("[Trash Info]\nPath=") + escapedPath(path) + QByteArrayLiteral("\nDeletionDate=") +
        deleted.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

QString moveToTrash(const QString& item)
{
    const QFileInfo info(item);
    if ((!info.exists() && !info.isSymLink()) || !info.isAbsolute())
        return {};
    Place place;
    if (!placeFor(item, place))
        return {};
    const QString files = place.folder + QStringLiteral("/files");
    const QString infos = place.folder + QStringLiteral("/info");
    if (!makeOwnFolder(files) || !makeOwnFolder(infos))
        return {};
    const QString name = info.fileName();
    for (int n = 0; n < kNameTries; ++n) {
        const QString entry = numbered(name, n);
        if (exists(files + '/' + entry))
            continue;
        // The information file comes first, made only where none is: two programs trashing
        // the same name at once end up with two entries.
        const QByteArray infoPath = QFile::encodeName(infos + '/' + entry + QStringLiteral(".trashinfo"));
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = writeAll(fd, infoText(place.pathText, QDateTime::currentDateTime()));
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(infoPath.constData());
            return {};
        }
        const QString target = files + '/' + entry;
        const int moved = renameNoReplace(item, target);
        if (moved == 0)
            return target;
        ::unlink(infoPath.constData());
        if (moved != EEXIST)
            return {};
    }
    return {};
}

} // namespace kelvara::Trash
