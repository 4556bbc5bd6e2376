#include "browser/FolderListRows.h"

#include "common/PictureScaler.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/Mailbox.h"
#include "platform/thumbnails/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <map>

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

// A file row not yet given its cached thumbnail.
constexpr int kWantsIcon = Qt::UserRole + 1;
constexpr int kIconSize = 16;

// Gives the file rows on screen their cached thumbnails. Reading a cache entry means hashing
// the path and decoding a PNG: for a folder of thousands of files that is seconds of work,
// so only the rows shown are asked for, on the decoding pool, whenever rows come into view.
class IconFetcher : public QObject {
public:
    explicit IconFetcher(QTreeWidget* list) : QObject(list), list_(list), mailbox_(this)
    {
        setObjectName(QStringLiteral("folderListIcons"));
        pending_.setSingleShot(true);
        pending_.setInterval(0);
        connect(&pending_, &QTimer::timeout, this, &IconFetcher::fetchShown);
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &IconFetcher::schedule);
        connect(list, &QTreeWidget::itemExpanded, this, &IconFetcher::schedule);
        connect(list, &QTreeWidget::itemCollapsed, this, &IconFetcher::schedule);
        list->viewport()->installEventFilter(this);
    }

    ~IconFetcher() override { DecodePool::shared().drop(batch_); }

    static IconFetcher* of(QTreeWidget* list)
    {
        if (auto* found = list->findChild<QObject*>(QStringLiteral("folderListIcons"), Qt::FindDirectChildrenOnly))
            return static_cast<IconFetcher*>(found);
        return new IconFetcher(list);
    }

    void schedule() { pending_.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            schedule();
        return QObject::eventFilter(watched, event);
    }

private:
    void fetchShown()
    {
        const int bottom = list_->viewport()->height();
        for (QTreeWidgetItem* row = list_->itemAt(0, 0); row; row = list_->itemBelow(row)) {
            // A row not laid out yet has no place: it is not on screen either.
            const QRect place = list_->visualItemRect(row);
            if (place.isEmpty() || place.top() >= bottom)
                break;
            if (row->data(0, kWantsIcon).toBool()) {
                row->setData(0, kWantsIcon, QVariant());
                fetch(row);
            }
        }
    }

    void fetch(QTreeWidgetItem* row)
    {
        const QString path = row->text(1);
        // Model indexes belong to the GUI thread: the worker carries a ticket.
        const quint64 ticket = nextTicket_++;
        asked_.emplace(ticket, QPersistentModelIndex(list_->indexFromItem(row)));
        DecodePool::shared().start(batch_, [this, path, ticket, sender = mailbox_.sender()] {
            const QImage cached = ThumbnailCache::read(path);
            const QImage small = cached.isNull() ? QImage() : PictureScaler::RatioScaleInPixels(cached, kIconSize);
            // Delivered only while this fetcher lives.
            sender.post([this, ticket, path, small] { apply(ticket, path, small); });
        });
    }

    void apply(quint64 ticket, const QString& path, const QImage& small)
    {
        const auto asked = asked_.find(ticket);
        if (asked == asked_.end())
            return;
        const QPersistentModelIndex index = asked->second;
        asked_.erase(asked);
        // The row may have gone (collapsed) or been retargeted meanwhile.
        QTreeWidgetItem* row = index.isValid() ? list_->itemFromIndex(index) : nullptr;
        if (row && !small.isNull() && row->text(1) == path)
            row->setIcon(0, QIcon(QPixmap::fromImage(small)));
    }

    QTreeWidget* list_;
    QTimer pending_;
    std::shared_ptr<DecodePool::Batch> batch_ = DecodePool::shared().newBatch();
    std::map<quint64, QPersistentModelIndex> asked_;
    quint64 nextTicket_ = 0;
    Mailbox mailbox_;
};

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
    const QIcon folder = themeIcon("folder", QStyle::SP_DirIcon);
    const QIcon file = themeIcon("text-x-generic", QStyle::SP_FileIcon);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(children.size()));
    for (const FolderList::Row& child : children) {
        QTreeWidgetItem* item = listRow(child, child.folder ? folder : file);
        if (!child.folder)
            item->setData(0, kWantsIcon, true);
        rows.append(item);
    }
    // In one step: row by row, an expanded row lays out all its rows again at each addition.
    row->addChildren(rows);
    if (QTreeWidget* list = row->treeWidget())
        IconFetcher::of(list)->schedule();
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
