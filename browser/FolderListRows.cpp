#include "browser/FolderListRows.h"

#include "common/PictureScaler.h"
#include "platform/thumbnails/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace kelvara::FolderListRows {

namespace {

QTreeWidgetItem* listRow(const FolderList::Row& row, const QIcon& icon)
{
    auto* item = new QTreeWidgetItem({row.name, row.path});
    item->setIcon(0, icon);
    if (row.folder)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// A child row shows its valid cached thumbnail, else the theme's icon of its kind.
QIcon childIcon(const FolderList::Row& row)
{
    if (!row.folder) {
        const QImage cached = ThumbnailCache::read(row.path);
        if (!cached.isNull())
            return QIcon(QPixmap::fromImage(PictureScaler::RatioScaleInPixels(cached, 16)));
    }
    return row.folder ? themeIcon("folder", QStyle::SP_DirIcon) : themeIcon("text-x-generic", QStyle::SP_FileIcon);
}

} // namespace

void addTopRows(QTreeWidget* list)
{
    const QStringList volumes = FolderList::mountedVolumes();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const auto rows = FolderList::topRows(volumes, QDir::homePath(), desktop);
    const QIcon icons[] = {themeIcon("drive-harddisk", QStyle::SP_DriveHDIcon),
                           themeIcon("user-home", QStyle::SP_DirHomeIcon),
                           themeIcon("user-desktop", QStyle::SP_DesktopIcon)};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t kind = std::min<std::size_t>(i < std::size_t(volumes.size()) ? 0 : i - volumes.size() + 1, 2);
        list->addTopLevelItem(listRow(rows[i], icons[kind]));
    }
}

bool addChildRows(QTreeWidgetItem* row)
{
    std::vector<FolderList::Row> children;
    const bool read = FolderList::childRows(row->text(1), children);
    for (const FolderList::Row& child : children)
        row->addChild(listRow(child, childIcon(child)));
    return read;
}

void retarget(QTreeWidget* list, const QString& oldPath, const QString& newPath, const QString& newName)
{
    // The rows of a renamed folder's expanded contents now lie under its new path.
    const QString oldFolder = oldPath + QLatin1Char('/');
    for (QTreeWidgetItemIterator it(list); *it; ++it) {
        const QString path = (*it)->text(1);
        if (path == oldPath) {
            (*it)->setText(1, newPath);
            (*it)->setText(0, newName);
        } else if (path.startsWith(oldFolder)) {
            (*it)->setText(1, newPath + path.mid(oldPath.size()));
        }
    }
}

} // namespace kelvara::FolderListRows
