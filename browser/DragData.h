#pragma once

#include <Qt>
#include <QString>
#include <QStringList>

class QMimeData;
class QObject;

// What the browser's drags carry and what its drop targets read of a drag. The two private
// types are trusted only for drags that started in this run of the program: the drop's source
// is one of our widgets, or the data is the object one of our drags made.
namespace kelvara::DragData {

// A folder-list row: its item's path.
inline const QString kRowType = QStringLiteral("application/x-kelvara-cpdr");
// The grid's selected cells (the receiver reads the selection, not the data).
inline const QString kCellsType = QStringLiteral("application/x-kelvara-cpqk");

QMimeData* forRow(const QString& path);
QMimeData* forCells();

enum class Kind { None, Row, Cells };
// The private kind of a drag started here; None for anything else.
Kind privateKind(const QMimeData* data, const QObject* source);

// The dragged row's item: a clean absolute path that names an existing item; else empty.
QString rowItem(const QMimeData* data, const QObject* source);

// The folder a drop hands over: the first dropped file when there is one (and it is a local
// folder), else a row of ours that is a folder; else empty.
QString droppedFolder(const QMimeData* data, const QObject* source);

// The local files and folders of a drop from a file manager, in order; other addresses
// are passed over.
QStringList localItems(const QMimeData* data);

// The answer to a drop from another program that the browser only opens or hands on: a copy
// (or a link), never a move, which would let the source delete its files. IgnoreAction when
// the source offers neither.
Qt::DropAction openingAction(Qt::DropActions offered);

// What a drag carried, as a drop target read it while the drag moved over it. Some programs
// let go of a drag's data once the drop is sent, so the drop itself reads back nothing; the
// target then goes by what it read before. Held from the drag's entry until its drop or its
// leaving, never longer.
class Carried {
public:
    // A new drag comes over the target: nothing of the last one is kept.
    void entered() { items_.clear(); }
    // What the drag carries, read at one of its moves; a read that comes back empty (the
    // source may let go of its data before the last move) keeps what an earlier one gave.
    const QStringList& read(const QStringList& items);
    void left() { items_.clear(); }
    // The drop's own items, or what the drag carried when those came back empty. Forgets the drag.
    QStringList atDrop(const QStringList& fromDrop);

private:
    QStringList items_;
};

// "a.jpg", "a.jpg and b.jpg", "a.jpg, b.jpg and c.jpg".
QString namesText(const QStringList& names);

} // namespace kelvara::DragData
