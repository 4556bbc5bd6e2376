#include "browser/MarksFile.h"

#include "platform/runtime/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara::MarksFile {

namespace {

const QString kSeparator = QStringLiteral(" : ");

// The whole number at the start of a text, as the reader of a mark takes it: blanks, a sign,
// digits, a fraction that is cut off; nothing readable gives 0.
long long leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    while (i < text.size() && text[i].isDigit() && value < 1000000000)
        value = value * 10 + text[i++].digitValue();
    return negative ? -value : value;
}

int validMark(long long value)
{
    return value >= 0 && value <= 9 ? int(value) : 0;
}

QString pathIn(const QString& folder)
{
    return QDir(folder).filePath(kName);
}

// The bytes of a regular file of at most kMaxSize bytes; none for anything else. Opened
// without blocking, so a FIFO in its place cannot hang the load.
std::optional<QByteArray> readSmallRegularFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxSize) {
        // Read one byte past the limit, so a file that grew meanwhile is still refused.
        QByteArray buffer(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype got = 0;
        bool failed = false;
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + got, size_t(buffer.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            got += n;
        }
        if (!failed && got <= info.st_size) {
            buffer.truncate(got);
            bytes = std::move(buffer);
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

bool storable(const QString& name)
{
    return !name.contains(u'\n') && !name.contains(u'\r');
}

QByteArray format(const std::vector<Line>& lines)
{
    QByteArray bytes;
    for (const Line& line : lines) {
        if (!storable(line.name))
            continue;
        bytes += line.name.toUtf8();
        bytes += " : ";
        bytes += QByteArray::number(line.mark);
        bytes += '\n';
    }
    return bytes;
}

Marks::Marks(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView line = text.mid(start, end - start);
        // The mark is a digit, so the last separator is the one the writer put there.
        const qsizetype at = line.lastIndexOf(kSeparator);
        if (at >= 0) {
            QString name = line.left(at).toString();
            if (!byName_.contains(name)) {
                const int mark = validMark(leadingNumber(line.mid(at + kSeparator.size())));
                byName_.insert(name, mark);
                lines_.push_back({std::move(name), mark});
            }
        }
        start = end + 1;
    }
}

std::optional<int> Marks::of(const QString& name) const
{
    const auto it = byName_.constFind(name);
    if (it == byName_.constEnd())
        return std::nullopt;
    return *it;
}

Stored read(const QString& folder)
{
    const QByteArray path = QFile::encodeName(pathIn(folder));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? Stored::State::Absent : Stored::State::Unreadable, {}};
    const std::optional<QByteArray> bytes = readSmallRegularFile(path);
    if (!bytes)
        return {Stored::State::Unreadable, {}};
    return {Stored::State::Read, Marks(QString::fromUtf8(*bytes))};
}

bool write(const QString& folder, const std::vector<Line>& lines)
{
    const QString path = pathIn(folder);
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    // Read-only is the user's word that the file stays as it is, as a read-only folder is.
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    const QFileDevice::Permissions permissions = info.exists()
        ? info.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return writeFileAtomically(path, format(lines), permissions);
}

} // namespace kelvara::MarksFile
