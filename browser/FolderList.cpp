/*
 * Builds the rows of the folder list and answers questions about them. volumes() and topRows()
 * make the top level from mount points, the home folder and the Desktop. childRows() appends one
 * folder's items. contextForm() and opensAsFolder() decide what a click on a row's path does.
 * pathRows() and pathOfRow() split a folder into the path popup's rows and map a row back to its
 * folder.
 */
#include "browser/FolderList.h"

#include "browser/FolderListing.h"
#include "browser/MarksFile.h"
#include "shell/FileTests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#include <unistd.h>

namespace kelvara::FolderList {

namespace {

bool isApp(const QString& name)
{
    return name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

bool under(const QString& path, const QString& root)
{
    // The slash keeps "/mntdata" out. The size test also keeps out the root itself followed by a
    // slash, so "/mnt/usb" counts but "/mnt/" does not.
    return path.startsWith(root + u'/') && path.size() > root.size() + 1;
}

QString shownName(const QString& path)
{
    // QFileInfo("/").fileName() is empty, so the root row is named "/" itself.
    return path == QLatin1String("/") ? path : QFileInfo(path).fileName();
}

} // namespace

QStringList volumes(const QStringList& mountPoints, const QString& user)
{
    QStringList roots{QStringLiteral("/mnt")};
    // Without a user name, only mounts under /mnt are taken.
    if (!user.isEmpty())
        roots << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    QStringList found;
    for (const QString& point : mountPoints) {
        const QString clean = QDir::cleanPath(point);
        const bool taken = std::any_of(roots.begin(), roots.end(), [&](const QString& root) { return under(clean, root); });
        // A mount point that appears twice in the table is listed once.
        if (taken && !found.contains(clean))
            found << clean;
    }
    // Sorting comes before the prepend, so "/" stays first whatever the other names sort as.
    found.sort();
    found.prepend(QStringLiteral("/"));
    return found;
}

std::vector<Row> topRows(const QStringList& volumes, const QString& home, const QString& desktop)
{
    std::vector<Row> rows;
    for (const QString& volume : volumes)
        rows.push_back({shownName(volume), volume, true});
    // The home row is always added. Cleaning lets "/home/u/" and "/home/u" compare equal when the
    // Desktop is checked.
    const QString cleanHome = QDir::cleanPath(home);
    rows.push_back({shownName(cleanHome), cleanHome, true});
    const QString cleanDesktop = QDir::cleanPath(desktop);
    if (!desktop.isEmpty() && cleanDesktop != cleanHome && QFileInfo(cleanDesktop).isDir())
        rows.push_back({shownName(cleanDesktop), cleanDesktop, true});
    return rows;
}

QStringList mountedVolumes()
{
    QStringList points;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        points << volume.rootPath();
    return volumes(points, qEnvironmentVariable("USER"));
}

bool childRows(const QString& folder, std::vector<Row>& rows)
{
    const QByteArray encoded = QFile::encodeName(folder);
    // Listing needs both read and search permission. On false, `rows` is left as it was.
    if (!QFileInfo(folder).isDir() || access(encoded.constData(), R_OK | X_OK) != 0)
        return false;
    for (const FolderEntry& item : listFolder(folder)) {
        if (!item.visible() || item.name == MarksFile::kName)
            continue;
        // chopped(4) drops the extension, so "Viewer.app" shows as "Viewer". Its folder flag is
        // false, so the row never expands.
        if (isApp(item.name))
            rows.push_back({item.name.chopped(4), item.path, false});
        else
            rows.push_back({item.name, item.path, item.isFolder()});
    }
    return true;
}

Form contextForm(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return Form::Folder;
    // A FIFO, socket or device returns None here, before any picture test could open it.
    if (!info.isFile())
        return Form::None;
    return globals::CheckImagefile(path) || globals::checkIfRaw(path) ? Form::File : Form::None;
}

bool opensAsFolder(const QString& path)
{
    return QFileInfo(path).isDir() && !isApp(QFileInfo(path).fileName());
}

QStringList pathRows(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    QStringList rows{QStringLiteral("/")};
    // SkipEmptyParts drops the empty piece before the leading slash, so "/home/u/Pictures" gives
    // "/", "home", "u", "Pictures".
    rows << QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
    return rows;
}

QString pathOfRow(const QString& folder, int index)
{
    const QStringList rows = pathRows(folder);
    if (index < 0 || index >= rows.size())
        return {};
    if (index == 0)
        return QStringLiteral("/");
    // Rows 1 to index are joined under a leading slash: index 2 of the rows above gives "/home/u".
    return u'/' + rows.mid(1, index).join(u'/');
}

} // namespace kelvara::FolderList
