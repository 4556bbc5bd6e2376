#pragma once

#include "browser/FolderList.h"

class QTreeWidget;
class QTreeWidgetItem;

// The folder list's rows as tree items: column 0 the name shown, column 1 the item's path.
namespace kelvara::FolderListRows {

// The volumes, the home folder and the Desktop, each with its theme icon.
void addTopRows(QTreeWidget* list);
// Appends a folder's rows under `row`, each child with its cached thumbnail at 16 pixels or
// its theme icon; false when the folder could not be read (the rows read so far stay).
bool addChildRows(QTreeWidgetItem* row);
// Every row of `oldPath` now stands for `newPath`, shown as `newName`; the rows of what lies
// below it follow.
void retarget(QTreeWidget* list, const QString& oldPath, const QString& newPath, const QString& newName);

} // namespace kelvara::FolderListRows
