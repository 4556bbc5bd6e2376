#pragma once

#include "browser/FileMoves.h"

#include <QString>
#include <QStringList>

// File operations of the browser that need no window: handing files to the editor and the trash.
namespace kelvara::FileOps {

// How the editor is started: an executable with the files as its arguments, a desktop entry
// through "gio launch". Never a shell, so no file name is ever read as a command.
struct Command {
    QString program;
    QStringList arguments;
};
Command editorCommand(const QString& editor, const QStringList& files);

// Opens the files with the editor kept in the preferences, all in one start. Error 4 once when
// the editor path is not an absolute path (nothing opens), once for each file that is gone,
// and once when the editor could not be started.
void openWithEditor(const QString& editAppPath, const QStringList& files);

// Moves a file or folder to the desktop's trash (Trash::moveToTrash), its thumbnail cache
// entries dropped first. Answers whether it went; the trash never deletes instead.
bool moveToTrash(const QString& path);

// The error that tells why a rename, a move or the trash left `item` as it was, looked at
// after the fact: 13 ("Volume is locked.") when the folder it lies in or the `destination`
// (none for a rename or the trash) cannot be written, else `otherwise`.
int unchangedError(const QString& item, const QString& destination, int otherwise);
// The error for a move that did not happen: 20 for a place the item may not go (a folder
// into itself, onto a volume or a top folder), 14 ("Could not save the file.", the disk may
// be full) for a copy that a full volume refused (`cause`, the result's errno), else
// unchangedError() with 17.
int moveError(FileMoves::Outcome outcome, const QString& item, const QString& destination, int cause = 0);

} // namespace kelvara::FileOps
