#pragma once

#include <QString>

namespace kelvara::FolderItemExtras {

// Status of the calling thread's last PosixPath: 0 success, 2 no item or no existing folder to
// hold it. One a thread, as errno: the browser's tag builds paths on a worker.
extern thread_local int pLastError;

// The clean absolute path of an existing item, or of a missing one whose folder exists:
// "." and ".." folded, no trailing slash (but "/"), symbolic links left as they are.
// Answers an empty text when no path can be made; never throws.
QString PosixPath(const QString& item);

// Whether this process may make and remove items in the folder, asked of the file system
// with the process's own rights (a read-only mount included).
bool writableFolder(const QString& path);

} // namespace kelvara::FolderItemExtras
