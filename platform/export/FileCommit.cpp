#include "platform/export/FileCommit.h"

#include "platform/runtime/AtomicFile.h"

#include <QFileInfo>

namespace kelvara {

namespace {

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool commitFile(const QString& path, const QByteArray& bytes, ExistingFile existing, QString* error)
{
    const QFileInfo info(path);
    // A link's target may live anywhere: a file the caller asked for is never one.
    if (info.isSymLink())
        return fail(error, QStringLiteral("%1 is a symbolic link").arg(path));
    if (info.isDir())
        return fail(error, QStringLiteral("%1 is a folder").arg(path));

    if (existing == ExistingFile::Replace)
        return writeFileAtomically(path, bytes, error);

    // The finished file takes the free name in one step that fails when the name is taken,
    // so a kill leaves the whole file or nothing under it.
    return writeNewFileAtomically(path, bytes,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther,
                                  error);
}

} // namespace kelvara
