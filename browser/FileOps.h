#pragma once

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

// Moves a file or folder to the desktop's trash (which names its own entries), its thumbnail
// cache entries dropped first. Answers whether it went; the trash never deletes instead.
bool moveToTrash(const QString& path);

} // namespace kelvara::FileOps
