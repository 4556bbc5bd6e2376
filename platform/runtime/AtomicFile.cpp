/*
 * Writes files by filling a locked temporary beside the target and renaming it into place, so the
 * target's name always shows either the old bytes or the new ones. OwnTemporary creates the
 * temporary under a name that isTemporaryName recognises and holds an flock on it while it lives.
 * Its destructor removes the temporary while a path is still recorded; placeTemporary calls
 * placed() only after a rename succeeds. removeStaleTemporaries runs once per folder identity per
 * process and deletes such names whose lock nobody holds. A watcher set with setWriteStepWatcher
 * is told each WriteStep as the writes reach it.
 */
#include "platform/runtime/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvara {

namespace {

// Maps each of Qt's nine owner, group and other bits to its POSIX bit. Qt's separate user bits are
// not looked at, so ReadUser alone gives mode 0.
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

// Always returns false, so callers can return its result directly. The message is `what`, a colon
// and the text for `code`, for example "cannot write /a/b: No space left on device". A null error
// pointer gets nothing.
bool fail(QString* error, const QString& what, int code)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    return false;
}

// A temporary's name is this prefix, a lower-case word, a dash and a token of at least
// kTokenLength letters or digits, for example .kelvara-write-a1B2c3.
constexpr char kTemporaryPrefix[] = ".kelvara-";
constexpr qsizetype kTokenLength = 6;

// When this is null, reachStep does nothing.
WriteStepWatcher stepWatcher = nullptr;

void reachStep(WriteStep step)
{
    if (stepWatcher)
        stepWatcher(step);
}

// The test is by ASCII ranges, so it does not depend on the locale.
bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Removes everything in an open folder of ours, then the folder's own entry `name` in `parentFd`.
// Links are removed, never followed; a read-only folder of ours is opened up first (a copy
// keeps the modes of what it copies).
bool removeTreeAt(int parentFd, const char* name, int folderFd)
{
    ::fchmod(folderFd, S_IRWXU);
    // The DIR gets its own duplicate because closedir closes the descriptor it was made from.
    // folderFd stays the caller's to close.
    const int listFd = ::dup(folderFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info {};
        // An entry that cannot be stated is passed over. If it is still there, the final rmdir
        // fails and the result is false.
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int childFd = ::openat(folderFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The recursive call removes the child's own entry. `ok` is kept rather than returned
            // early, so one failure still lets the other entries go.
            ok = childFd >= 0 && removeTreeAt(folderFd, entry->d_name, childFd) && ok;
            if (childFd >= 0)
                ::close(childFd);
        } else {
            ok = ::unlinkat(folderFd, entry->d_name, 0) == 0 && ok;
        }
    }
    ::closedir(dir);
    // The folder's own entry goes only after everything in it was tried. Anything left in it makes
    // this unlinkat fail.
    return ok && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// Removes a temporary of ours, open as `fd`, from the folder `dirFd` under `name`.
void removeOwn(int dirFd, const char* name, int fd)
{
    // The kind is taken from the open descriptor, so a folder is walked through the descriptor
    // already held rather than reopened by name.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        removeTreeAt(dirFd, name, fd);
    else
        ::unlinkat(dirFd, name, 0);
}

// Folders already looked through by this process, with the identity they had then.
struct LookedThrough {
    std::mutex lock;
    // The folder is keyed by path together with device and inode, so a folder replaced under the
    // same path counts as a new one.
    std::set<std::tuple<QByteArray, dev_t, ino_t>> folders;
};

LookedThrough& lookedThrough()
{
    static LookedThrough instance;
    return instance;
}

// Whether this process still has to look through the folder open as `dirFd`.
bool firstLookAt(const QByteArray& folder, int dirFd)
{
    struct stat info {};
    if (::fstat(dirFd, &info) != 0)
        return false;
    LookedThrough& seen = lookedThrough();
    const std::lock_guard<std::mutex> guard(seen.lock);
    // The second member of emplace's result is true only the first time this triple goes in, so
    // each folder identity is looked through once per process. If fstat fails, the answer is false
    // and the look is skipped.
    return seen.folders.emplace(folder, info.st_dev, info.st_ino).second;
}

// The rename reaches the disk with its folder.
void syncFolder(const QString& folder)
{
    // fsync on the folder's descriptor writes its entries, which hold the new name.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A descriptor closed when it goes.
struct OpenFile {
    int fd = -1;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Big enough to copy at the disk's pace, small enough that the caller gets a say often.
constexpr qsizetype kCopyPiece = 4 * 1024 * 1024;
// A name taken again and again between look and move is someone else's doing: give up then.
constexpr int kNameAttempts = 100;

// Fills a fresh temporary of ours with the bytes.
bool fillTemporary(const OwnTemporary& temporary, const QByteArray& bytes, QFileDevice::Permissions permissions,
                   const QString& path, QString* error)
{
    // Permissions are set before any byte is written. The bytes go in two halves so the
    // HalfWritten step falls between them; 5 bytes go as 2 then 3. fromRawData wraps each half
    // without copying.
    if (::fchmod(temporary.fd(), toMode(permissions)) != 0)
        return fail(error, QStringLiteral("cannot set the permissions of ") + path, errno);
    const qsizetype half = bytes.size() / 2;
    if (!writeAll(temporary.fd(), QByteArray::fromRawData(bytes.constData(), half)))
        return fail(error, QStringLiteral("cannot write ") + path, errno);
    reachStep(WriteStep::HalfWritten);
    if (!writeAll(temporary.fd(), QByteArray::fromRawData(bytes.constData() + half, bytes.size() - half)))
        return fail(error, QStringLiteral("cannot write ") + path, errno);
    return true;
}

} // namespace

// For example, ".kelvara-write-Ab12Cd" passes. ".kelvara--abcdef" fails on its empty word,
// ".kelvara-write-abc" has too short a token, and ".kelvara-write-ab.cdef" fails because the token
// must run to the end.
bool isTemporaryName(const QByteArray& name)
{
    if (!name.startsWith(kTemporaryPrefix))
        return false;
    // sizeof counts the terminating zero, hence the minus one.
    qsizetype at = qsizetype(sizeof kTemporaryPrefix) - 1;
    const qsizetype wordStart = at;
    while (at < name.size() && name[at] >= 'a' && name[at] <= 'z')
        ++at;
    if (at == wordStart || at >= name.size() || name[at] != '-')
        return false;
    const qsizetype tokenStart = ++at;
    while (at < name.size() && isLetterOrDigit(name[at]))
        ++at;
    return at == name.size() && at - tokenStart >= kTokenLength;
}

void removeStaleTemporaries(const QString& folder)
{
    const QByteArray place = QFile::encodeName(QDir(folder).absolutePath());
    const int dirFd = ::open(place.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    if (!firstLookAt(place, dirFd)) {
        ::close(dirFd);
        return;
    }
    // The listing uses a duplicate because closedir closes it. If dup fails, fdopendir gets -1 and
    // returns null.
    DIR* dir = ::fdopendir(::dup(dirFd));
    if (!dir) {
        ::close(dirFd);
        return;
    }
    // Names are gathered first and acted on only after closedir, so removals do not happen during
    // the listing.
    std::vector<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(QByteArray(entry->d_name)))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& name : candidates) {
        // O_NONBLOCK keeps a FIFO under such a name from hanging the open. O_NOFOLLOW refuses a
        // symbolic link.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Only regular files and folders owned by this effective user are candidates.
        const bool ours = ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
                       && info.st_uid == ::geteuid();
        // A write in progress holds its lock; one that just gave the file its final name has
        // put another item, or none, under this name.
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat now {};
            // After the lock is won, the name must still lead to the inode that was locked. If
            // something else now holds the name, it is left alone.
            if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == info.st_ino
                && now.st_dev == info.st_dev)
                removeOwn(dirFd, name.constData(), fd);
        }
        ::close(fd);
    }
    ::close(dirFd);
}

// Stale temporaries in the folder are cleared first, then up to 8 names are tried. A failing
// mkdtemp or mkostemp returns at once with its errno, leaving the object without a descriptor.
OwnTemporary::OwnTemporary(const QString& folder, Kind kind, const char* word)
{
    const QString place = QDir(folder).absolutePath();
    removeStaleTemporaries(place);
    // Gives <folder>/.kelvara-<word>-XXXXXX. mkostemp and mkdtemp replace the six X in `made` in
    // place.
    const QByteArray pattern = QFile::encodeName(place) + '/' + kTemporaryPrefix + word + "-XXXXXX";
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray made = pattern;
        int fd = -1;
        if (kind == Kind::File) {
            fd = ::mkostemp(made.data(), O_CLOEXEC);
        } else if (::mkdtemp(made.data())) {
            fd = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            return;
        }
        if (fd < 0)
            return;
        // Another process's clean-up may have taken it between its making and the lock.
        struct stat info {};
        // A link count of 0 means a clean-up unlinked the new item before it was locked. The item
        // is closed and a fresh name tried. The lock, once won, is what keeps later clean-ups off
        // it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
            fd_ = fd;
            path_ = made;
            reachStep(WriteStep::TemporaryMade);
            return;
        }
        ::close(fd);
    }
    // All 8 names were lost this way, so the caller's fail() reports EAGAIN through errno.
    errno = EAGAIN;
}

OwnTemporary::~OwnTemporary()
{
    if (fd_ < 0)
        return;
    if (!path_.isEmpty()) {
        // The parent of a temporary directly under the root is empty, so "/" is opened instead;
        // for "/.kelvara-write-abc123", left(0) gives "".
        const QByteArray parent = path_.left(path_.lastIndexOf('/'));
        const int parentFd = ::open(parent.isEmpty() ? "/" : parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd >= 0) {
            // The item is removed under the last part of its path. Closing fd_ afterwards releases
            // the flock.
            removeOwn(parentFd, path_.mid(path_.lastIndexOf('/') + 1).constData(), fd_);
            ::close(parentFd);
        }
    }
    ::close(fd_);
}

void setWriteStepWatcher(WriteStepWatcher watcher)
{
    stepWatcher = watcher;
}

// Short writes are continued and EINTR is retried. On failure, write's errno is left for the
// caller's message. An empty array writes nothing and returns true.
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

void reachWriteStep(WriteStep step)
{
    reachStep(step);
}

bool placeTemporary(OwnTemporary& temporary, const QString& path, bool replace, QString* error, int* code,
                    Durability durability)
{
    // *code ends as 0 or as the errno of the fsync or rename that failed, so callers can tell
    // EEXIST from other failures.
    if (code)
        *code = 0;
    if (durability == Durability::OnDisk) {
        if (::fsync(temporary.fd()) != 0) {
            if (code)
                *code = errno;
            return fail(error, QStringLiteral("cannot write ") + path, errno);
        }
        reachStep(WriteStep::Synced);
    }
    reachStep(WriteStep::Written);
    const QFileInfo info(path);
    int result = 0;
    if (replace) {
        // Renamed while still open and locked, so no other process's clean-up can take it first.
        const QByteArray target = QFile::encodeName(info.absoluteFilePath());
        result = ::rename(temporary.path().constData(), target.constData()) == 0 ? 0 : errno;
    } else {
        // renameNoReplace answers EEXIST when something already has the name, which becomes the
        // "already exists" message.
        result = renameNoReplace(QFile::decodeName(temporary.path()), info.absoluteFilePath());
    }
    if (code)
        *code = result;
    if (result != 0) {
        if (replace)
            return fail(error, QStringLiteral("cannot replace ") + path, result);
        return fail(error, result == EEXIST ? path + QStringLiteral(" already exists") : QStringLiteral("cannot write ") + path,
                    result);
    }
    // placed() comes only after a successful rename, so on every failure path the destructor still
    // removes the temporary.
    temporary.placed();
    // The folder is synced after the rename so that the new name also reaches the disk.
    if (durability == Durability::OnDisk)
        syncFolder(info.absolutePath());
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                         QString* error, Durability durability)
{
    const QFileInfo info(path);
    OwnTemporary temporary(info.absolutePath(), OwnTemporary::Kind::File, "write");
    if (!temporary.valid())
        return fail(error, QStringLiteral("cannot create a temporary file beside ") + path, errno);
    return fillTemporary(temporary, bytes, permissions, path, error)
        && placeTemporary(temporary, path, true, error, nullptr, durability);
}

// Never replaces. When `path` exists, *code is EEXIST and the temporary is removed with its
// object.
bool writeNewFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                            QString* error, int* code)
{
    const QFileInfo info(path);
    if (code)
        *code = 0;
    OwnTemporary temporary(info.absolutePath(), OwnTemporary::Kind::File, "write");
    if (!temporary.valid() || !fillTemporary(temporary, bytes, permissions, path, error)) {
        if (!temporary.valid())
            fail(error, QStringLiteral("cannot create a temporary file beside ") + path, errno);
        if (code)
            *code = errno;
        return false;
    }
    return placeTemporary(temporary, path, false, error, code);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    // An existing file that is not a link keeps its mode. Otherwise the mode is 0644: owner read
    // and write, group and others read.
    const QFileDevice::Permissions permissions = info.exists() && !info.isSymLink()
        ? info.permissions()
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return writeFileAtomically(path, bytes, permissions, error);
}

// Returns 0 or an errno value. The fallback runs only when the kernel or file system rejects
// RENAME_NOREPLACE itself (EINVAL, ENOSYS, ENOTSUP).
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
    // If the source cannot be unlinked, the new link is taken back, so the file stays under its
    // old name only, and the unlink's error is returned.
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

// The copy goes through a temporary. It receives the mode bits, extended attributes, contents in
// kCopyPiece reads, modification time and an fsync, then moves under a name from freeName without
// replacing anything. Returns the final path, or an empty string with `error` set.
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
    // Once the source is known to be a regular file, the following fcntl turns it back to blocking
    // reads.
    if (!S_ISREG(info.st_mode))
        return failed(source + QStringLiteral(" is not a file"), EINVAL);
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    const QString name = QFileInfo(source).fileName();
    const QString place = QDir(folder).absolutePath();
    OwnTemporary out(place, OwnTemporary::Kind::File, "write");
    if (!out.valid())
        return failed(QStringLiteral("cannot create a temporary file in ") + place, errno);
    // The copy is the same file elsewhere: a private picture stays private, and its comment
    // and tags go with it.
    if (::fchmod(out.fd(), info.st_mode & 0777) != 0)
        return failed(QStringLiteral("cannot set the permissions of a copy in ") + place, errno);
    // Attributes are read through the canonical path, because the l-prefixed xattr calls do not
    // follow links.
    if (!copyExtendedAttributes(QFile::encodeName(QFileInfo(source).canonicalFilePath()), out.fd()))
        return failed(QStringLiteral("cannot copy the attributes of ") + source, errno);

    QByteArray piece(kCopyPiece, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.fd, piece.data(), size_t(piece.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(QStringLiteral("cannot read ") + source, errno);
        if (got == 0)
            break;
        if (!writeAll(out.fd(), QByteArray::fromRawData(piece.constData(), got)))
            return failed(QStringLiteral("cannot write a copy of ") + source, errno);
        // betweenPieces runs only after a full piece. A file under 4 MiB never calls it, and one
        // of exactly 4 MiB calls it once before the read that returns 0.
        if (got == piece.size() && betweenPieces)
            betweenPieces();
    }
    // The copy keeps the picture's date; a file system that cannot store it still gets the copy.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ::futimens(out.fd(), times);
    if (::fsync(out.fd()) != 0)
        return failed(QStringLiteral("cannot write a copy of ") + source, errno);
    reachStep(WriteStep::Synced);
    reachStep(WriteStep::Written);

    const QString wanted = QDir(place).filePath(name);
    // freeName is asked again on each attempt, since the name it gave can be taken before the
    // move. After 100 EEXIST answers the copy is given up, and the destructor removes the
    // temporary.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString target = freeName(wanted);
        const int code = renameNoReplace(QFile::decodeName(out.path()), target);
        if (code == 0) {
            out.placed();
            syncFolder(place);
            return target;
        }
        if (code != EEXIST)
            return failed(QStringLiteral("cannot move the copy to ") + target, code);
    }
    return failed(QStringLiteral("no free name for ") + wanted, EEXIST);
}

// The list is asked for its size first, then read. "user.a\0user.b\0" splits into "user.a",
// "user.b" and an empty tail, which is dropped. If the list grew between the calls, got is -1 and
// no names come back.
std::vector<QByteArray> extendedAttributeNames(const QByteArray& path)
{
    std::vector<QByteArray> names;
    const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
    if (size <= 0)
        return names;
    QByteArray list(size, '\0');
    const ssize_t got = ::llistxattr(path.constData(), list.data(), std::size_t(list.size()));
    for (const QByteArray& name : list.left(std::max<ssize_t>(got, 0)).split('\0')) {
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

std::optional<QByteArray> extendedAttributeValue(const QByteArray& path, const QByteArray& name)
{
    // Asks for the size, then reads. Up to 4 rounds are tried while the value keeps growing in
    // between. Any other error, or a fifth growth, gives nullopt.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t got = ::lgetxattr(path.constData(), name.constData(), value.data(), std::size_t(value.size()));
        if (got >= 0) {
            value.truncate(got);
            return value;
        }
        if (errno != ERANGE) // grown meanwhile: ask again
            return std::nullopt;
    }
    return std::nullopt;
}

// An attribute that the target refuses with ENOTSUP, EOPNOTSUPP or EPERM is skipped and, when
// `refused` is given, recorded. Any other failure stops the copy and returns false with errno set.
bool copyExtendedAttributes(const QByteArray& from, int toFd, std::set<QByteArray>* refused)
{
    for (const QByteArray& name : extendedAttributeNames(from)) {
        const auto value = extendedAttributeValue(from, name);
        if (!value)
            return false;
        if (::fsetxattr(toFd, name.constData(), value->constData(), std::size_t(value->size()), 0) == 0)
            continue;
        if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != EPERM)
            return false;
        if (refused)
            refused->insert(name);
    }
    return true;
}

// Walks up until a part of the path exists, then makes the missing parts top-down, each 0700. For
// /a/b/c with only /a existing, `missing` is /a/b then /a/b/c. Parts that already existed keep
// their mode.
bool makePrivateFolder(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        // parent equals `at` only at the root, which ends the walk.
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST is accepted, so a part made by someone else meanwhile does not fail the call.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return fail(error, QStringLiteral("cannot make the folder ") + folder, errno);
    }
    // This catches a path that exists as a file rather than a folder.
    if (!QFileInfo(clean).isDir())
        return fail(error, clean + QStringLiteral(" is not a folder"), ENOTDIR);
    return true;
}

} // namespace kelvara
