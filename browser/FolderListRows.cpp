#include "browser/FolderListRows.h"

#include "common/Injected.h"
#include "common/PictureScaler.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/FailureGuard.h"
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

#include <atomic>
#include <map>
#include <utility>

namespace kelvara::FolderListRows {

namespace {

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// The icons of a folder's rows by kind, made once on the GUI thread and never destroyed: an
// icon destroyed after the application has gone may crash.
const QIcon& kindIcon(bool folder)
{
    static const QIcon* folderIcon = new QIcon(themeIcon("folder", QStyle::SP_DirIcon));
    static const QIcon* fileIcon = new QIcon(themeIcon("text-x-generic", QStyle::SP_FileIcon));
    return folder ? *folderIcon : *fileIcon;
}

// A row of a folder's item. It shows its kind's icon until it is given one of its own (a
// cached thumbnail): giving each of tens of thousands of rows an icon was most of what adding
// them cost the GUI thread.
class ItemRow : public QTreeWidgetItem {
public:
    explicit ItemRow(const FolderList::Row& row) : QTreeWidgetItem({row.name, row.path}), folder_(row.folder)
    {
        if (row.folder)
            setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }

    QVariant data(int column, int role) const override
    {
        QVariant own = QTreeWidgetItem::data(column, role);
        if (column == 0 && role == Qt::DecorationRole && !own.isValid())
            return kindIcon(folder_);
        return own;
    }

    bool folder() const { return folder_; }

private:
    const bool folder_;
};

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

Injected<Lister>& installedLister()
{
    static Injected<Lister> lister(&FolderList::childRows);
    return lister;
}

// Listings have a worker of their own: on the decoding pool a folder's rows would wait behind
// the decodes of a folder load. One thread, so expansions are listed in the order asked; at
// the GUI thread's priority, since on a busy machine a lowered one made the rows come twice
// as late as when the window listed them itself.
DecodePool& listingWorker()
{
    // Never destroyed, like the decoding pool: a listing stuck on a stalled mount must not
    // hold up the end of the process.
    static DecodePool* worker = new DecodePool(1, DecodePool::shared(), DecodePool::Priority::Usual);
    return *worker;
}

// A folder's rows made on the listing worker: until it is added to a list an item is plain
// data. Whatever no list took is deleted with it, so a listing that lands nowhere leaks
// nothing.
struct MadeRows {
    QList<QTreeWidgetItem*> items;
    bool read = false;

    MadeRows() = default;
    MadeRows(const MadeRows&) = delete;
    MadeRows& operator=(const MadeRows&) = delete;
    ~MadeRows() { qDeleteAll(items); }
};

std::shared_ptr<MadeRows> makeRows(const Lister& lister, const QString& folder)
{
    auto made = std::make_shared<MadeRows>();
    std::vector<FolderList::Row> rows;
    made->read = lister(folder, rows);
    made->items.reserve(qsizetype(rows.size()));
    for (const FolderList::Row& row : rows) {
        auto* item = new ItemRow(row);
        if (!row.folder)
            item->setData(0, kWantsIcon, true);
        made->items.append(item);
    }
    return made;
}

// Lists expanded rows' folders on the listing worker and adds their rows when they come in:
// listing and sorting a folder of tens of thousands of items, and making a row for each,
// would hold the window for hundreds of milliseconds.
class RowLister : public QObject {
public:
    explicit RowLister(QTreeWidget* list) : QObject(list), list_(list), mailbox_(this)
    {
        setObjectName(QStringLiteral("folderListListings"));
    }

    ~RowLister() override { listingWorker().drop(batch_); }

    static RowLister* of(QTreeWidget* list)
    {
        if (auto* found = list->findChild<QObject*>(QStringLiteral("folderListListings"), Qt::FindDirectChildrenOnly))
            return static_cast<RowLister*>(found);
        return new RowLister(list);
    }

    void list(QTreeWidgetItem* row, std::function<void()> unread)
    {
        forget(row);
        const QString folder = row->text(1);
        // Model indexes belong to the GUI thread: the worker carries a ticket.
        const quint64 ticket = nextTicket_++;
        const auto forgotten = std::make_shared<std::atomic<bool>>(false);
        asked_.emplace(ticket, Asked{QPersistentModelIndex(list_->indexFromItem(row)), folder, std::move(unread), forgotten});
        listingWorker().start(batch_, [this, ticket, folder, forgotten, lister = installedLister().get(),
                                       sender = mailbox_.sender()] {
            // A row collapsed and expanded again and again queues a listing each time: only
            // the last is worth the wait.
            if (*forgotten)
                return;
            const std::shared_ptr<MadeRows> made = makeRows(lister, folder);
            // Delivered only while this lister lives.
            sender.post([this, ticket, made] { guarded("folder list rows", [&] { land(ticket, *made); }); });
        });
    }

    // A listing of `row` under way lands nowhere.
    void forget(QTreeWidgetItem* row)
    {
        const QModelIndex index = list_->indexFromItem(row);
        std::erase_if(asked_, [&](const auto& asked) {
            if (asked.second.row != index)
                return false;
            *asked.second.forgotten = true;
            return true;
        });
    }

private:
    struct Asked {
        QPersistentModelIndex row;
        QString folder;
        std::function<void()> unread;
        std::shared_ptr<std::atomic<bool>> forgotten; // read by the worker
    };

    void land(quint64 ticket, MadeRows& made)
    {
        const auto asked = asked_.find(ticket);
        if (asked == asked_.end())
            return;
        Asked what = std::move(asked->second);
        asked_.erase(asked);
        // The row may have gone (a parent collapsed, the item moved) or been collapsed.
        QTreeWidgetItem* row = what.row.isValid() ? list_->itemFromIndex(what.row) : nullptr;
        if (!row || !row->isExpanded())
            return;
        if (row->text(1) != what.folder) {
            list(row, std::move(what.unread)); // renamed meanwhile
            return;
        }
        // In one step: row by row, an expanded row lays out all its rows again at each addition.
        row->addChildren(std::exchange(made.items, {}));
        IconFetcher::of(list_)->schedule();
        if (!made.read && what.unread)
            what.unread();
    }

    QTreeWidget* list_;
    std::shared_ptr<DecodePool::Batch> batch_ = listingWorker().newBatch(DecodePool::Precedence::User);
    std::map<quint64, Asked> asked_;
    quint64 nextTicket_ = 0;
    Mailbox mailbox_;
};

} // namespace

void setLister(Lister lister)
{
    installedLister().set(std::move(lister));
}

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
        auto* item = new QTreeWidgetItem({rows[i].name, rows[i].path});
        item->setIcon(0, icons[kind]);
        if (rows[i].folder)
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        list->addTopLevelItem(item);
    }
}

void addChildRows(QTreeWidgetItem* row, std::function<void()> unread)
{
    // A file has nothing to list (the tree's "*" expands file rows too).
    if (const auto* item = dynamic_cast<const ItemRow*>(row); item && !item->folder())
        return;
    if (QTreeWidget* list = row->treeWidget())
        RowLister::of(list)->list(row, std::move(unread));
}

void dropChildRows(QTreeWidgetItem* row)
{
    if (QTreeWidget* list = row->treeWidget())
        RowLister::of(list)->forget(row);
    qDeleteAll(row->takeChildren());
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

void removeRows(QTreeWidget* list, const QString& path)
{
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(list); *it; ++it) {
        if ((*it)->parent() && (*it)->text(1) == path)
            rows << *it;
    }
    qDeleteAll(rows);
}

} // namespace kelvara::FolderListRows
