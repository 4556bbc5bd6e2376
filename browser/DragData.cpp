/*
 * Packs the browser's own drags into a private QMimeData subclass and reads drops back. The
 * private formats count only when the source is a widget of this process or the data is one of
 * these objects. rowItem builds on privateKind, and droppedFolder falls back to rowItem when a
 * drop carries no URLs. localItems and droppedFolder keep only local absolute paths from
 * file-manager drops. Carried holds what a drag showed during its moves, for drops whose data
 * comes back empty.
 */
#include "browser/DragData.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <utility>

namespace kelvara::DragData {

namespace {

// The data of a drag started here. A drop sees the very object its drag carried only inside
// this process, so its class tells our drags apart; nothing secret travels with the drag to
// whatever program it is dropped on.
class OwnDragData : public QMimeData {};

bool startedHere(const QMimeData* data, const QObject* source)
{
    // A non-null source means Qt found the drag's source widget in this process.
    return source != nullptr || dynamic_cast<const OwnDragData*>(data) != nullptr;
}

bool cleanAbsolute(const QString& path)
{
    // Comparing with the cleaned form rejects paths containing "." or "..", doubled separators or
    // a trailing separator; for example, "/a/../b" cleans to "/b".
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && !path.contains(QChar(0)) &&
        !path.contains(u'\n');
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    // isSymLink lets a link whose target is gone still count as an item.
    return info.exists() || info.isSymLink();
}

} // namespace

QMimeData* forRow(const QString& path)
{
    auto* data = new OwnDragData;
    data->setData(kRowType, path.toUtf8());
    return data;
}

QMimeData* forCells()
{
    auto* data = new OwnDragData;
    // The payload is only a marker: the receiver reads the grid's selection instead.
    data->setData(kCellsType, QByteArrayLiteral("kvq"));
    return data;
}

Kind privateKind(const QMimeData* data, const QObject* source)
{
    if (!data || !startedHere(data, source))
        return Kind::None;
    if (data->hasFormat(kRowType))
        return Kind::Row;
    if (data->hasFormat(kCellsType))
        return Kind::Cells;
    return Kind::None;
}

QString rowItem(const QMimeData* data, const QObject* source)
{
    if (privateKind(data, source) != Kind::Row)
        return {};
    const QString path = QString::fromUtf8(data->data(kRowType));
    return cleanAbsolute(path) && itemExists(path) ? path : QString();
}

QString droppedFolder(const QMimeData* data, const QObject* source)
{
    if (!data)
        return {};
    QString folder;
    // When URLs are present, row data is never consulted.
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // Only the first URL is tried. If it is not a local absolute path, no folder results, even
        // when later URLs would qualify.
        if (!urls.isEmpty() && urls.first().isLocalFile() && QDir::isAbsolutePath(urls.first().toLocalFile()))
            folder = QDir::cleanPath(urls.first().toLocalFile());
    } else {
        folder = rowItem(data, source);
    }
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QStringList localItems(const QMimeData* data)
{
    QStringList items;
    if (!data || !data->hasUrls())
        return items;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile()))
            items << QDir::cleanPath(url.toLocalFile());
    }
    return items;
}

Qt::DropAction openingAction(Qt::DropActions offered)
{
    // Copy is preferred when both copy and link are offered.
    if (offered & Qt::CopyAction)
        return Qt::CopyAction;
    if (offered & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

const QStringList& Carried::read(const QStringList& items)
{
    if (!items.isEmpty())
        items_ = items;
    return items_;
}

QStringList Carried::atDrop(const QStringList& fromDrop)
{
    // The held items are cleared even when the drop brought its own.
    QStringList carried = std::exchange(items_, {});
    return fromDrop.isEmpty() ? carried : fromDrop;
}

QString namesText(const QStringList& names)
{
    if (names.size() <= 1)
        return names.join(QString());
    // For ["a", "b", "c"] this joins "a, b", then adds " and c". An empty list gives an empty
    // string.
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

} // namespace kelvara::DragData
