#include "platform/export/FileCommit.h"

#include "platform/runtime/AtomicFile.h"

#include <QFile>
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

    // Claim the name first (O_CREAT | O_EXCL), so a file that appears meanwhile is never
    // replaced; the temporary file then replaces only our own empty placeholder.
    {
        QFile placeholder(path);
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(error, info.exists() ? QStringLiteral("%1 already exists").arg(path)
                                             : placeholder.errorString());
    }
    if (writeFileAtomically(path, bytes, error))
        return true;
    QFile::remove(path);
    return false;
}

} // namespace kelvara
