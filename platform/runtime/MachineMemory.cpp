#include "platform/runtime/MachineMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <limits>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kelvara {

namespace {

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

// Read straight through the system: the figures are read at each admission of a decode, and
// a QFile's bookkeeping would cost more than the kernel's answer.
QByteArray readSmallFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buffer[16 * 1024];
    qsizetype size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer + size, sizeof buffer - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
        if (size == qsizetype(sizeof buffer))
            break;
    }
    ::close(fd);
    return QByteArray(buffer, size);
}

// The value of `key` in a list of "key value" lines (a memory.stat), or -1.
qint64 statValue(const QByteArray& stat, const QByteArray& key)
{
    for (const QByteArray& line : stat.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 2 || fields[0] != key)
            continue;
        bool ok = false;
        const qint64 value = fields[1].toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return -1;
}

// MemAvailable from the kernel's figures; the free pages where that cannot be read.
qint64 memAvailable(const QString& meminfo)
{
    for (const QByteArray& line : readSmallFile(meminfo).split('\n')) {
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

// The files of one control group version's memory controller.
struct Controller {
    const char* limit;
    const char* usage;
    QList<QByteArray> inactiveCache; // memory.stat keys, the first found is taken
};

const Controller kVersion2{"memory.max", "memory.current", {"inactive_file"}};
const Controller kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes", {"total_inactive_file", "inactive_file"}};

// What one group's limit leaves; none where it sets no limit ("max", or no such files). Its
// usage counts the page cache, whose inactive part the kernel drops before it kills: that
// part is room, or a group whose cache had filled it would seem to have none.
qint64 roomIn(const QString& group, const Controller& controller)
{
    // cgroup v1 states no limit as the largest page-aligned number; no machine holds 2^62 bytes.
    constexpr qint64 kUnlimited = qint64(1) << 62;
    bool limited = false;
    const qint64 limit = readSmallFile(group + QLatin1Char('/') + QLatin1String(controller.limit)).trimmed().toLongLong(&limited);
    if (!limited || limit >= kUnlimited)
        return kNoLimit;
    bool counted = false;
    const qint64 usage = readSmallFile(group + QLatin1Char('/') + QLatin1String(controller.usage)).trimmed().toLongLong(&counted);
    if (!counted)
        return kNoLimit;
    const QByteArray stat = readSmallFile(group + QStringLiteral("/memory.stat"));
    qint64 inactive = 0;
    for (const QByteArray& key : controller.inactiveCache) {
        if (const qint64 value = statValue(stat, key); value >= 0) {
            inactive = value;
            break;
        }
    }
    const qint64 used = std::max<qint64>(0, usage - std::min(inactive, usage));
    return std::max<qint64>(0, limit - used);
}

// The least room under `group` (as the kernel names it) of the hierarchy mounted at `mount`
// and under every group above it: a limit on a parent (a user's slice, a container) holds
// its children too. In a container the hierarchy may be mounted at the program's own group,
// whose outside name is not found there: the walk up then reaches it at the mount itself.
qint64 leastRoomUp(const QString& mount, const QString& group, const Controller& controller)
{
    QStringList names = group.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A group outside the reader's namespace is named through ".."; only the mount is ours.
    if (names.contains(QStringLiteral("..")) || names.contains(QStringLiteral(".")))
        names.clear();
    qint64 least = kNoLimit;
    for (qsizetype depth = names.size(); depth >= 0; --depth) {
        const QString folder = depth == 0 ? mount : mount + QLatin1Char('/') + names.mid(0, depth).join(QLatin1Char('/'));
        least = std::min(least, roomIn(folder, controller));
    }
    return least;
}

// The least room any memory limit on the program's control groups leaves: cgroup v2 (mounted
// at the root, or beside v1 at "unified"), and cgroup v1's memory hierarchy.
qint64 groupRoom(const MemoryFiles& files)
{
    qint64 least = kNoLimit;
    for (const QByteArray& line : readSmallFile(files.cgroupList).split('\n')) {
        // "id:controllers:path"; the path itself may hold colons.
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray id = line.left(first);
        const QList<QByteArray> controllers = line.mid(first + 1, second - first - 1).split(',');
        const QString group = QString::fromUtf8(line.mid(second + 1).trimmed());
        if (id == "0" && controllers == QList<QByteArray>{QByteArray()}) {
            least = std::min(least, leastRoomUp(files.cgroupRoot, group, kVersion2));
            least = std::min(least, leastRoomUp(files.cgroupRoot + QStringLiteral("/unified"), group, kVersion2));
        } else if (controllers.contains("memory")) {
            least = std::min(least, leastRoomUp(files.cgroupRoot + QStringLiteral("/memory"), group, kVersion1));
        }
    }
    return least;
}

// Set by tests before any pool reads it.
MemorySource& given()
{
    static MemorySource source;
    return source;
}

} // namespace

qint64 availableMemoryIn(const MemoryFiles& files)
{
    return std::max<qint64>(0, std::min(memAvailable(files.meminfo), groupRoom(files)));
}

qint64 availableMemory()
{
    const MemorySource& source = given();
    return std::max<qint64>(0, source ? source() : availableMemoryIn(MemoryFiles()));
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
