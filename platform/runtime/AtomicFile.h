#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

namespace kelvara {

// Writes bytes to path through a temporary file in the same folder that is then renamed
// over path, so that path holds either the old or the new contents, never a part of them.
// A symbolic link at path is replaced by the new file, not written through. The file gets
// exactly `permissions`. Answers false and leaves an existing file untouched when any step
// fails; `error` then gets a short reason. The temporary file is named "." + the file's name +
// ".XXXXXX"; those that earlier writes of the same file left behind when killed are removed.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                         QString* error = nullptr);

// The same for a user's file: it keeps the permissions of the file it replaces; a new file
// gets rw-r--r--.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Moves `from` to `to` in one step that fails with EEXIST instead of replacing an item at `to`;
// where the file system cannot do that, a hard link and an unlink (files only). Answers 0 or
// the errno.
int renameNoReplace(const QString& from, const QString& to);

// Copies the regular file `source` into `folder` without ever replacing anything there: the
// bytes go to a temporary file in the folder (named and cleaned up as above), which then takes
// the path that `freeName` answers for the file's own name in the folder, in one step that never
// replaces; when that name is taken meanwhile, `freeName` is asked again. The copy keeps the
// file's modification time and gets rw-r--r--. `betweenPieces` runs between the pieces of a big
// file. Answers the path taken, or an empty text when any step failed (`error` then says why);
// no temporary file is left behind, also when `betweenPieces` throws.
QString copyFileInto(const QString& source, const QString& folder,
                     const std::function<QString(const QString& wanted)>& freeName,
                     const std::function<void()>& betweenPieces = {}, QString* error = nullptr);

// Writes all the bytes to `fd`, again after an interrupted or short write. Answers false on
// the first failure (errno tells which).
bool writeAll(int fd, const QByteArray& bytes);

// Makes a folder with its missing parents; the folders made here get mode 0700 (existing
// ones are left as they are). Answers false when the folder is not there afterwards.
bool makePrivateFolder(const QString& path, QString* error = nullptr);

} // namespace kelvara
