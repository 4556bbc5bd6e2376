#include "platform/runtime/MachineMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <limits>

#include <unistd.h>

namespace kelvara {

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(64 * 1024);
}

// MemAvailable from /proc/meminfo; the free pages where that cannot be read.
qint64 memAvailable()
{
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/meminfo")).split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        bool ok = false;
        const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok && kib >= 0)
            return kib * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

// What the program's own control group (cgroup v2) still lets it take; none when it sets
// no limit.
qint64 groupRoom()
{
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3).trimmed());
        bool limited = false;
        bool counted = false;
        const qint64 max = readSmallFile(folder + QStringLiteral("/memory.max")).trimmed().toLongLong(&limited);
        const qint64 current = readSmallFile(folder + QStringLiteral("/memory.current")).trimmed().toLongLong(&counted);
        if (limited && counted)
            return std::max<qint64>(0, max - current);
    }
    return std::numeric_limits<qint64>::max();
}

// Set by tests before any pool reads it.
MemorySource& given()
{
    static MemorySource source;
    return source;
}

} // namespace

qint64 availableMemory()
{
    const MemorySource& source = given();
    return std::max<qint64>(0, source ? source() : std::min(memAvailable(), groupRoom()));
}

qint64 pixelsForPictures(qint64 held)
{
    constexpr qint64 kBytesPerPixel = 4;
    return (availableMemory() / kBytesPerPixel + std::max<qint64>(0, held)) / 2;
}

void setMemorySource(MemorySource source)
{
    given() = std::move(source);
}

} // namespace kelvara
