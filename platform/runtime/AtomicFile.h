#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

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

// Makes a folder with its missing parents; the folders made here get mode 0700 (existing
// ones are left as they are). Answers false when the folder is not there afterwards.
bool makePrivateFolder(const QString& path, QString* error = nullptr);

} // namespace kelvara
