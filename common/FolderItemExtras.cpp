#include "common/FolderItemExtras.h"

#include <QDir>
#include <QFileInfo>

namespace kelvara::FolderItemExtras {

int pLastError = 0;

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

} // namespace kelvara::FolderItemExtras
