/*
 * Gathers the rules a viewer's save and print follow: the file name a new format gives, a
 * picture's place on a page, and the upkeep around a file replaced under another name. Two
 * function-local callbacks are set by the program and called through retargetBrowserRows and
 * trashOriginal; they reach outside the viewer and do nothing until they are set. The stat helpers
 * tell files apart by device, inode, size and nanosecond times.
 */
#include "viewer/ViewerSaving.h"

#include "common/PictureScaler.h"
#include "platform/runtime/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

ListRowsRetarget& rowsRetarget()
{
    static ListRowsRetarget retarget;
    return retarget;
}

OriginalTrash& originalTrash()
{
    static OriginalTrash trash;
    return trash;
}

bool dotStartsLast(const QString& name, int count)
{
    // A name shorter than count is taken whole by right().
    return name.right(count).startsWith(QLatin1Char('.'));
}

} // namespace

QString setNameRule(const QString& name, const QString& extension)
{
    // "photo.gif" with png keeps "photo." and gives "photo.png"; "a.jpeg" fails this test, passes
    // the five-character one and gives "a.png".
    if (dotStartsLast(name, 4))
        return name.left(std::max<qsizetype>(0, name.size() - 3)) + extension;
    if (dotStartsLast(name, 5))
        return name.left(std::max<qsizetype>(0, name.size() - 4)) + extension;
    return name + QLatin1Char('.') + extension;
}

PrintPlacement printPlacement(QSize picture, int dpi, QSizeF page)
{
    PrintPlacement place;
    place.percent = PictureScaler::printPercent(dpi);
    place.width = picture.width() / 100.0 * place.percent;
    place.height = picture.height() / 100.0 * place.percent;
    // trunc cuts toward zero. Where printPercent gives 50, a 1000x500 picture on a 595x842 page
    // prints at 500x250 and lands at (47, 296).
    place.x = static_cast<int>(std::trunc(page.width() / 2 - place.width / 2));
    place.y = static_cast<int>(std::trunc(page.height() / 2 - place.height / 2));
    place.tooBig = page.width() < place.width || page.height() < place.height;
    return place;
}

int retargetListRows(QTreeWidget* list, const QString& oldPath, const QString& newPath)
{
    if (!list || oldPath == newPath)
        return 0;
    int changed = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // Only an exact match of the whole path counts, and every matching row is changed.
        if (row->text(1) != oldPath)
            continue;
        row->setText(1, newPath);
        row->setText(0, QFileInfo(newPath).fileName());
        ++changed;
    }
    return changed;
}

void setListRowsRetarget(ListRowsRetarget retarget)
{
    rowsRetarget() = std::move(retarget);
}

void retargetBrowserRows(const QString& oldPath, const QString& newPath)
{
    if (rowsRetarget())
        rowsRetarget()(oldPath, newPath);
}

void setOriginalTrash(OriginalTrash trash)
{
    originalTrash() = std::move(trash);
}

bool trashOriginal(const QString& path)
{
    return originalTrash() && originalTrash()(path);
}

bool keepOriginalsNotes(const QString& original, const QString& replacement)
{
    const QString from = QFileInfo(original).canonicalFilePath();
    struct stat info {};
    if (from.isEmpty() || ::stat(QFile::encodeName(from).constData(), &info) != 0)
        return false;
    // O_NOFOLLOW makes the open fail when the replacement is a symbolic link, so the mode never
    // goes to a link's target.
    const int fd = ::open(QFile::encodeName(replacement).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only the permission bits are copied. Both steps must succeed, and the descriptor is closed
    // either way.
    const bool kept = ::fchmod(fd, info.st_mode & 0777) == 0 && copyExtendedAttributes(QFile::encodeName(from), fd);
    ::close(fd);
    return kept;
}

namespace {

FileStamp stampOf(const struct stat& info)
{
    // Seconds and nanoseconds are joined into one count, so two writes within the same second can
    // still differ.
    const auto ns = [](const timespec& time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; };
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

} // namespace

std::optional<FileStamp> fileStamp(const QString& path)
{
    struct stat info {};
    // stat follows links, so the stamp is that of the link's target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

std::optional<FileStamp> fileStamp(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

QString inPlaceTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    // A dangling link has no picture to replace: the path stays, and the write refuses it.
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

} // namespace kelvara
