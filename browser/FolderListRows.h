#pragma once

#include "browser/FolderList.h"

#include <functional>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The folder list's rows as tree items: column 0 the name shown, column 1 the item's path.
namespace kelvara::FolderListRows {

// The volumes, the home folder and the Desktop, each with its theme icon.
void addTopRows(QTreeWidget* list);
// Lists the folder of `row` on a worker, then appends its rows under `row` in one step, each
// with the theme icon of its kind; a file row on screen then gets its cached thumbnail at 16
// pixels, read on the decoding pool. `unread` runs, once the rows are in, when the folder
// could not be read. A file row is never listed. Nothing comes of a listing whose row was collapsed or removed, or whose
// list closed, before it came in; a row renamed meanwhile is listed again under its new path.
void addChildRows(QTreeWidgetItem* row, std::function<void()> unread = {});
// Removes the rows under `row` (read afresh at its next expansion) and forgets a listing of
// it still under way.
void dropChildRows(QTreeWidgetItem* row);
// Every row of `oldPath` now stands for `newPath`, shown as `newName`; the rows of what lies
// below it follow.
void retarget(QTreeWidget* list, const QString& oldPath, const QString& newPath, const QString& newName);
// The rows of an item that is no longer where they say go, with the rows below them; the top
// rows (volumes, home, Desktop) stay.
void removeRows(QTreeWidget* list, const QString& path);

// What lists a folder's rows for addChildRows, on the listing worker; false when the folder
// cannot be read.
using Lister = std::function<bool(const QString& folder, std::vector<FolderList::Row>& rows)>;
// Installs the lister every later expansion uses (tests put in one they hold back); none
// restores FolderList::childRows.
void setLister(Lister lister);

} // namespace kelvara::FolderListRows
