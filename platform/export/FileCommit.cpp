#include "platform/export/FileCommit.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kelvara {

namespace {

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

bool saveReplacing(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    // Qt 6.4's commit() ignores a short write in its final flush (a full disk, a size
    // limit) and renames the truncated file into place: flush first and look.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting(); // the destructor then removes the temporary file
        return fail(error, reason);
    }
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

} // namespace

bool commitFile(const QString& path, const QByteArray& bytes, ExistingFile existing, QString* error)
{
    const QFileInfo info(path);
    // QSaveFile would follow a link and replace its target, which may live anywhere.
    if (info.isSymLink())
        return fail(error, QStringLiteral("%1 is a symbolic link").arg(path));
    if (info.isDir())
        return fail(error, QStringLiteral("%1 is a folder").arg(path));

    if (existing == ExistingFile::Replace)
        return saveReplacing(path, bytes, error);

    // Claim the name first (O_CREAT | O_EXCL), so a file that appears meanwhile is never
    // replaced; the temporary file then replaces only our own empty placeholder.
    {
        QFile placeholder(path);
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(error, info.exists() ? QStringLiteral("%1 already exists").arg(path)
                                             : placeholder.errorString());
    }
    if (saveReplacing(path, bytes, error))
        return true;
    QFile::remove(path);
    return false;
}

} // namespace kelvara
