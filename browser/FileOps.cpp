/*
 * Builds the editor's start command, opens files with it and reports failures through
 * globals::showError. It also moves items to the trash after dropping their thumbnail cache
 * entries, and picks the error number shown after a move that did not happen. Nothing here keeps
 * state between calls.
 */
#include "browser/FileOps.h"

#include "common/FolderItemExtras.h"
#include "platform/runtime/ModalUi.h"
#include "platform/runtime/Trash.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/ErrorDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace kelvara::FileOps {

Command editorCommand(const QString& editor, const QStringList& files)
{
    // A desktop entry is not run itself: gio starts it, with the entry path ahead of the files, so
    // "x.desktop" with "a.jpg" becomes gio launch x.desktop a.jpg.
    if (editor.endsWith(QLatin1String(".desktop")))
        return {QStringLiteral("gio"), QStringList{QStringLiteral("launch"), editor} + files};
    return {editor, files};
}

void openWithEditor(const QString& editAppPath, const QStringList& files)
{
    if (editAppPath.isEmpty() || !QDir::isAbsolutePath(editAppPath)) {
        globals::showError(4);
        return;
    }
    // Each missing file is reported on its own and left out, while the files still present open
    // together.
    QStringList present;
    for (const QString& file : files) {
        if (QFileInfo::exists(file))
            present << file;
        else
            globals::showError(4);
    }
    if (present.isEmpty())
        return;
    const Command command = editorCommand(editAppPath, present);
    if (!modalUi().startProgram(command.program, command.arguments))
        globals::showError(4);
}

bool moveToTrash(const QString& path)
{
    const QFileInfo item(path);
    // A dangling symlink makes exists() false but can still be trashed, so isSymLink() keeps it
    // in.
    if (!item.exists() && !item.isSymLink())
        return false;
    ThumbnailCache::forget(path);
    return !Trash::moveToTrash(path).isEmpty();
}

int unchangedError(const QString& item, const QString& destination, int otherwise)
{
    const QString folder = QFileInfo(item).path();
    if (!FolderItemExtras::writableFolder(folder))
        return 13;
    if (!destination.isEmpty() && !FolderItemExtras::writableFolder(destination))
        return 13;
    return otherwise;
}

int moveError(FileMoves::Outcome outcome, const QString& item, const QString& destination, int cause)
{
    const QFileInfo info(item);
    // This is checked before the outcome: an item that is gone, not even a dangling link, gives 17
    // whatever happened.
    if (!info.exists() && !info.isSymLink())
        return 17;
    if (outcome == FileMoves::Outcome::Refused)
        return QFileInfo(destination).isDir() ? 20 : 17;
    // No room on the destination's volume (or for this user there, or for a file that large).
    if (cause == ENOSPC || cause == EDQUOT || cause == EFBIG)
        return 14;
    return unchangedError(item, destination, 17);
}

} // namespace kelvara::FileOps
