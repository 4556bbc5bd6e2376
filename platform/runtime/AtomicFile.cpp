#include "platform/runtime/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

mode_t toMode(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & QFileDevice::ReadOwner)
        mode |= S_IRUSR;
    if (permissions & QFileDevice::WriteOwner)
        mode |= S_IWUSR;
    if (permissions & QFileDevice::ExeOwner)
        mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

bool fail(QString* error, const QString& what, int code)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    return false;
}

// The part of a file's name that its temporary file carries: "." + part + ".XXXXXX" must fit
// the folder's longest name, or a file with a long name (which itself fits) could never be written.
QByteArray temporaryStem(const QString& name)
{
    constexpr qsizetype kLongestName = NAME_MAX - 8;
    QByteArray stem = QFile::encodeName(name);
    if (stem.size() <= kLongestName)
        return stem;
    qsizetype cut = kLongestName;
    while (cut > 0 && (uchar(stem[cut]) & 0xC0) == 0x80) // never inside a character
        --cut;
    return stem.left(cut);
}

// "." + stem + "." + the six characters mkostemp put in place of XXXXXX.
bool isTemporaryOf(const QByteArray& entry, const QByteArray& name)
{
    const qsizetype prefix = name.size() + 2;
    if (entry.size() != prefix + 6 || !entry.startsWith('.') || entry.mid(1, name.size()) != name
        || entry[prefix - 1] != '.')
        return false;
    for (qsizetype i = prefix; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the temporary files of earlier writes of `name` that were killed before their
// rename. A write in progress holds a lock on its temporary file, so only the files whose
// writer is gone can be locked here; links and other people's files are left alone.
void removeStaleTemporaries(const QByteArray& folder, const QByteArray& name)
{
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (!isTemporaryOf(entryName, name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the same file under that name: a writer that just renamed it away is not
            // robbed of its successor.
            struct stat now {};
            if (::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == info.st_ino
                && now.st_dev == info.st_dev)
                ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// A temporary file of our own, locked for the life of the write (see removeStaleTemporaries).
int makeLockedTemporary(QByteArray& temporary)
{
    const QByteArray pattern = temporary;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = pattern;
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat info {};
        // Another writer's clean-up may have taken it between its creation and the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// The rename reaches the disk with its folder.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A descriptor closed when it goes, and the temporary file it belongs to removed unless it was
// given its place; so a copy that fails or is unwound half-way leaves nothing behind.
struct OpenFile {
    int fd = -1;
    QByteArray temporary;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
    }
};

// Big enough to copy at the disk's pace, small enough that the caller gets a say often.
constexpr qsizetype kCopyPiece = 4 * 1024 * 1024;
// A name taken again and again between look and move is someone else's doing: give up then.
constexpr int kNameAttempts = 100;

} // namespace

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                         QString* error)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray stem = temporaryStem(info.fileName());
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.")) + stem + ".XXXXXX";

    removeStaleTemporaries(QFile::encodeName(info.absolutePath()), stem);
    const int fd = makeLockedTemporary(temporary);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create a temporary file beside ") + path, errno);

    auto discard = [&](const QString& what) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(error, what, code);
    };
    if (::fchmod(fd, toMode(permissions)) != 0)
        return discard(QStringLiteral("cannot set the permissions of ") + path);
    if (!writeAll(fd, bytes))
        return discard(QStringLiteral("cannot write ") + path);
    if (::fsync(fd) != 0)
        return discard(QStringLiteral("cannot write ") + path);
    // Renamed while still open and locked, so no other writer's clean-up can take it first;
    // the data is on the disk already.
    if (::rename(temporary.constData(), target.constData()) != 0)
        return discard(QStringLiteral("cannot replace ") + path);
    ::close(fd);
    syncFolder(info.absolutePath());
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    const QFileDevice::Permissions permissions = info.exists() && !info.isSymLink()
        ? info.permissions()
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return writeFileAtomically(path, bytes, permissions, error);
}

int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A hard link cannot replace anything either; folders cannot be linked, so they stay put.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

QString copyFileInto(const QString& source, const QString& folder,
                     const std::function<QString(const QString& wanted)>& freeName,
                     const std::function<void()>& betweenPieces, QString* error)
{
    auto failed = [error](const QString& what, int code) {
        fail(error, what, code);
        return QString();
    };
    OpenFile in;
    // Not blocking while it is looked at: a FIFO put in the file's place would hang the open.
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0)
        return failed(QStringLiteral("cannot open ") + source, errno);
    struct stat info {};
    if (::fstat(in.fd, &info) != 0)
        return failed(QStringLiteral("cannot read ") + source, errno);
    if (!S_ISREG(info.st_mode))
        return failed(source + QStringLiteral(" is not a file"), EINVAL);
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    const QString name = QFileInfo(source).fileName();
    const QString place = QDir(folder).absolutePath();
    const QByteArray stem = temporaryStem(name);
    removeStaleTemporaries(QFile::encodeName(place), stem);
    OpenFile out;
    QByteArray temporary = QFile::encodeName(place + QStringLiteral("/.")) + stem + ".XXXXXX";
    out.fd = makeLockedTemporary(temporary);
    if (out.fd < 0)
        return failed(QStringLiteral("cannot create a temporary file in ") + place, errno);
    out.temporary = temporary;
    if (::fchmod(out.fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        return failed(QStringLiteral("cannot set the permissions of a copy in ") + place, errno);

    QByteArray piece(kCopyPiece, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.fd, piece.data(), size_t(piece.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(QStringLiteral("cannot read ") + source, errno);
        if (got == 0)
            break;
        if (!writeAll(out.fd, QByteArray::fromRawData(piece.constData(), got)))
            return failed(QStringLiteral("cannot write a copy of ") + source, errno);
        if (got == piece.size() && betweenPieces)
            betweenPieces();
    }
    // The copy keeps the picture's date; a file system that cannot store it still gets the copy.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ::futimens(out.fd, times);
    if (::fsync(out.fd) != 0)
        return failed(QStringLiteral("cannot write a copy of ") + source, errno);

    const QString wanted = QDir(place).filePath(name);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString target = freeName(wanted);
        const int code = renameNoReplace(QFile::decodeName(out.temporary), target);
        if (code == 0) {
            out.temporary.clear();
            syncFolder(place);
            return target;
        }
        if (code != EEXIST)
            return failed(QStringLiteral("cannot move the copy to ") + target, code);
    }
    return failed(QStringLiteral("no free name for ") + wanted, EEXIST);
}

bool makePrivateFolder(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return fail(error, QStringLiteral("cannot make the folder ") + folder, errno);
    }
    if (!QFileInfo(clean).isDir())
        return fail(error, clean + QStringLiteral(" is not a folder"), ENOTDIR);
    return true;
}

} // namespace kelvara
