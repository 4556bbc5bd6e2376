#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kelvara::test {

// The bytes of a file, or "<none>" when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Writes a whole file; false when any of it could not be written.
inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace kelvara::test
