#include "common/FolderItemExtras.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace kelvara::FolderItemExtras {

thread_local int pLastError = 0;

namespace {

// Present on disk, a dangling symbolic link included (it is an item of its folder).
bool existsOnDisk(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString PosixPath(const QString& item)
{
    if (item.isEmpty()) {
        pLastError = 2;
        return QString();
    }
    // Folded by text, not through the file system, so a link to a folder stays a link.
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(item) ? item : QDir::current().absoluteFilePath(item));
    if (existsOnDisk(path) || QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        pLastError = 0;
        return path;
    }
    pLastError = 2;
    return QString();
}

bool writableFolder(const QString& path)
{
    return QFileInfo(path).isDir()
        && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace kelvara::FolderItemExtras
