#pragma once

#include "browser/FolderList.h"

class QTreeWidget;
class QTreeWidgetItem;

// The folder list's rows as tree items: column 0 the name shown, column 1 the item's path.
namespace kelvara::FolderListRows {

// The volumes, the home folder and the Desktop, each with its theme icon.
void addTopRows(QTreeWidget* list);
// Appends a folder's rows under `row` in one step, each with the theme icon of its kind; a
// file row on screen then gets its cached thumbnail at 16 pixels, read on the decoding pool.
// False when the folder could not be read (the rows read so far stay).
bool addChildRows(QTreeWidgetItem* row);
// Every row of `oldPath` now stands for `newPath`, shown as `newName`; the rows of what lies
// below it follow.
void retarget(QTreeWidget* list, const QString& oldPath, const QString& newPath, const QString& newName);

} // namespace kelvara::FolderListRows
