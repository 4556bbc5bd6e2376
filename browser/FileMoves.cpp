#include "browser/FileMoves.h"

#include "browser/InPlaceRename.h"
#include "platform/runtime/AtomicFile.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/FileTests.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvara::FileMoves {

namespace {

// Enough for names taken by others between our look and our move, not a loop for ever.
constexpr int kNameTries = 100;

std::optional<struct stat> lstatOf(const QByteArray& path)
{
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

std::optional<struct stat> statOf(const QByteArray& path)
{
    struct stat info {};
    if (stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray child(const QByteArray& folder, const char* name)
{
    return folder == "/" ? folder + name : folder + '/' + name;
}

// A mount point, "/" included: it is a volume, not an item of its parent.
bool isVolumeRoot(const QByteArray& path, const struct stat& info)
{
    if (path == "/")
        return true;
    if (!S_ISDIR(info.st_mode))
        return false;
    const auto parent = statOf(parentOf(path));
    return parent && parent->st_dev != info.st_dev;
}

// Whether the destination, as it really lies on disk, is the folder or inside it.
bool insideFolder(const QString& destination, const struct stat& folder)
{
    QByteArray at = QFile::encodeName(QFileInfo(destination).canonicalFilePath());
    while (!at.isEmpty()) {
        const auto info = statOf(at);
        if (info && sameItem(*info, folder))
            return true;
        if (at == "/")
            break;
        at = parentOf(at);
    }
    return false;
}

std::vector<QByteArray> entriesOf(const QByteArray& folder, bool* ok)
{
    std::vector<QByteArray> names;
    DIR* dir = opendir(folder.constData());
    *ok = dir != nullptr;
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void keepTimes(int dirFd, const QByteArray& path, const struct stat& from, int flags)
{
    const timespec times[2] = {from.st_atim, from.st_mtim};
    utimensat(dirFd, path.constData(), times, flags);
}

// What a copy across volumes learnt on the way: the extended attributes the destination's file
// system does not take (a namespace it lacks, or one closed to us), which the check then passes over.
struct CopyState {
    std::set<QByteArray> refusedAttributes;
};

// Gives the copy (open as `toFd`) the extended attributes of `from`, such as the comment the
// camera import writes; those its file system does not take are noted, any other failure
// fails the copy.
bool copyAttributes(const QByteArray& from, int toFd, CopyState& state)
{
    return copyExtendedAttributes(from, toFd, &state.refusedAttributes);
}

bool sameAttributes(const QByteArray& a, const QByteArray& b, const CopyState& state)
{
    for (const QByteArray& name : extendedAttributeNames(a)) {
        if (state.refusedAttributes.count(name) == 0 && extendedAttributeValue(a, name) != extendedAttributeValue(b, name))
            return false;
    }
    return true;
}

// Copies the bytes, attributes, mode and times of the regular file `from` into `out`.
bool copyRegularInto(const QByteArray& from, int out, const struct stat& info, CopyState& state)
{
    const int in = open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !writeAll(out, QByteArray::fromRawData(buffer, got)))) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
    }
    const int cause = errno;
    close(in);
    errno = cause;
    // The attributes go on while the copy is still writable; the original goes once this copy
    // is checked, so it must be on the disk, not only in memory.
    ok = ok && copyAttributes(from, out, state) && fchmod(out, info.st_mode & 07777) == 0 && fsync(out) == 0;
    if (ok) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        futimens(out, times); // the thumbnail entries stay valid for the same modification time
    }
    return ok;
}

bool copyItem(const QByteArray& from, const QByteArray& to, CopyState& state);

// Copies what the folder `from` holds into the empty folder `to` (open as `toFd`), then gives
// `to` the folder's attributes, mode and times.
bool copyFolderInto(const QByteArray& from, const QByteArray& to, int toFd, const struct stat& info, CopyState& state)
{
    bool listed = false;
    for (const QByteArray& name : entriesOf(from, &listed)) {
        if (!copyItem(child(from, name.constData()), child(to, name.constData()), state))
            return false;
    }
    if (!listed || !copyAttributes(from, toFd, state) || fchmod(toFd, info.st_mode & 07777) != 0)
        return false;
    keepTimes(AT_FDCWD, to, info, 0);
    return true;
}

bool copySymlink(const QByteArray& from, const QByteArray& to, const struct stat& info)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = readlink(from.constData(), target.data(), std::size_t(target.size()));
    if (length < 0 || length >= target.size())
        return false;
    target.truncate(int(length));
    // Never replaces: an item in its place makes it fail.
    if (symlink(target.constData(), to.constData()) != 0)
        return false;
    keepTimes(AT_FDCWD, to, info, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool copyItem(const QByteArray& from, const QByteArray& to, CopyState& state)
{
    const auto info = lstatOf(from);
    if (!info)
        return false;
    if (S_ISLNK(info->st_mode))
        return copySymlink(from, to, *info);
    if (!S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode))
        return false; // a FIFO, socket or device cannot be copied faithfully: it stays
    const bool folder = S_ISDIR(info->st_mode);
    // Claims the name: nothing that appears there meanwhile is ever written into.
    if (folder && mkdir(to.constData(), 0700) != 0)
        return false;
    const int fd = folder ? open(to.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                          : open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = folder ? copyFolderInto(from, to, fd, *info, state) : copyRegularInto(from, fd, *info, state);
    return close(fd) == 0 && ok;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    QFile first(QFile::decodeName(a));
    QFile second(QFile::decodeName(b));
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        const QByteArray one = first.read(1 << 16);
        if (one.isEmpty() || one != second.read(one.size()))
            return false;
    }
    return second.atEnd();
}

bool sameContents(const QByteArray& a, const QByteArray& b, const CopyState& state)
{
    const auto one = lstatOf(a);
    const auto two = lstatOf(b);
    if (!one || !two || (one->st_mode & S_IFMT) != (two->st_mode & S_IFMT))
        return false;
    if (S_ISLNK(one->st_mode)) {
        char x[PATH_MAX];
        char y[PATH_MAX];
        const ssize_t nx = readlink(a.constData(), x, sizeof x);
        const ssize_t ny = readlink(b.constData(), y, sizeof y);
        return nx >= 0 && nx == ny && std::equal(x, x + nx, y);
    }
    if (!sameAttributes(a, b, state))
        return false;
    if (S_ISREG(one->st_mode))
        return sameBytes(a, b);
    bool listedA = false;
    bool listedB = false;
    const std::vector<QByteArray> names = entriesOf(a, &listedA);
    if (!listedA || names != entriesOf(b, &listedB) || !listedB)
        return false;
    for (const QByteArray& name : names) {
        if (!sameContents(child(a, name.constData()), child(b, name.constData()), state))
            return false;
    }
    return true;
}

// Removes a file, link or folder tree; false when anything of it is left.
bool removeItem(const QByteArray& path)
{
    const auto info = lstatOf(path);
    if (!info)
        return errno == ENOENT;
    if (!S_ISDIR(info->st_mode))
        return unlink(path.constData()) == 0;
    bool ok = true;
    bool listed = false;
    for (const QByteArray& name : entriesOf(path, &listed))
        ok = removeItem(child(path, name.constData())) && ok;
    return listed && ok && rmdir(path.constData()) == 0;
}

// Moves `from` to the first free name for `item` in the destination; 0 or the errno.
int moveToFreeName(const QString& from, const QString& item, const QString& destination, const Hooks& hooks,
                   QString* target)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameTries && error == EEXIST; ++attempt) {
        *target = freeTarget(item, destination);
        if (hooks.afterNameChosen)
            hooks.afterNameChosen(*target);
        error = InPlaceRename::moveNoReplace(from, *target);
    }
    return error;
}

// A link goes across in one step that never replaces: it is made under the free name itself.
Result linkAcross(const QString& item, const QString& destination, const Hooks& hooks, const struct stat& info)
{
    const QByteArray source = QFile::encodeName(item);
    QString target;
    for (int attempt = 0; attempt < kNameTries && target.isEmpty(); ++attempt) {
        const QString wanted = freeTarget(item, destination);
        if (hooks.afterNameChosen)
            hooks.afterNameChosen(wanted);
        if (copySymlink(source, QFile::encodeName(wanted), info))
            target = wanted;
        else if (errno != EEXIST)
            return {Outcome::Failed, {}};
    }
    if (target.isEmpty())
        return {Outcome::Failed, {}};
    if (!sameContents(source, QFile::encodeName(target), CopyState()) || !removeItem(source)) {
        removeItem(QFile::encodeName(target));
        return {Outcome::Failed, {}};
    }
    return {Outcome::Moved, target};
}

// The item is copied into a locked staging item of ours in the destination, checked, given its
// free name in one step, and only then removed where it was; a kill on the way leaves the
// original whole and a staging item that the next write into that folder removes.
Result copyAcross(const QString& item, const QString& destination, const Hooks& hooks, const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return linkAcross(item, destination, hooks, info);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return {Outcome::Failed, {}};
    const bool isFolder = S_ISDIR(info.st_mode);
    const QByteArray source = QFile::encodeName(item);
    OwnTemporary staging(destination, isFolder ? OwnTemporary::Kind::Folder : OwnTemporary::Kind::File, "move");
    if (!staging.valid())
        return {Outcome::Failed, {}};
    CopyState state;
    const bool copied = isFolder ? copyFolderInto(source, staging.path(), staging.fd(), info, state)
                                 : copyRegularInto(source, staging.fd(), info, state);
    if (!copied)
        return {Outcome::Failed, {}, errno};
    if (hooks.afterCopy)
        hooks.afterCopy(QFile::decodeName(staging.path()));
    if (!sameContents(source, staging.path(), state))
        return {Outcome::Failed, {}};
    QString target;
    if (moveToFreeName(QFile::decodeName(staging.path()), item, destination, hooks, &target) != 0)
        return {Outcome::Failed, {}};
    staging.placed();
    if (!removeItem(source)) {
        // A file that could not be removed is still whole where it was, so the copy goes;
        // of a folder, part may be gone already, so the checked copy stays where it landed.
        if (!isFolder) {
            removeItem(QFile::encodeName(target));
            return {Outcome::Failed, {}};
        }
        ThumbnailCache::rekey(item, target);
        return {Outcome::PartlyMoved, target};
    }
    ThumbnailCache::rekey(item, target);
    return {Outcome::Moved, target};
}

} // namespace

QString freeTarget(const QString& item, const QString& destination)
{
    const QString name = QFileInfo(item).fileName();
    return globals::getNewFile(destination == QLatin1String("/") ? u'/' + name : destination + u'/' + name);
}

Result moveFile(const QString& item, const QString& destination, const Hooks& hooks)
{
    const QByteArray source = QFile::encodeName(item);
    const auto info = lstatOf(source);
    const auto folder = statOf(QFile::encodeName(destination));
    if (!info || !folder || !S_ISDIR(folder->st_mode) || isVolumeRoot(source, *info))
        return {Outcome::Refused, {}};
    if (S_ISDIR(info->st_mode) && insideFolder(destination, *info))
        return {Outcome::Refused, {}};
    const auto parent = statOf(parentOf(source));
    if (parent && sameItem(*parent, *folder))
        return {Outcome::AlreadyThere, {}};

    if (!hooks.copyAcrossVolumes) {
        QString target;
        const int error = moveToFreeName(item, item, destination, hooks, &target);
        if (error == 0) {
            ThumbnailCache::rekey(item, target);
            return {Outcome::Moved, target};
        }
        if (error != EXDEV)
            return {Outcome::Failed, {}};
    }
    return copyAcross(item, destination, hooks, *info);
}

Notice partlyMovedNotice(const QString& item, const QString& newPath)
{
    return {QStringLiteral("The folder was moved, but not all of it could be removed where it was."),
            QStringLiteral("Its pictures are now in \"") + newPath + QStringLiteral("\". What could not be removed is still in \"")
                + item + QStringLiteral("\".")};
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    return path.startsWith(folder == QLatin1String("/") ? folder : folder + u'/');
}

QString rebased(const QString& path, const QString& from, const QString& to)
{
    return to + path.mid(from.size());
}

} // namespace kelvara::FileMoves
