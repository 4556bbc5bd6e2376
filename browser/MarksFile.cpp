#include "browser/MarksFile.h"

#include "platform/pictures/PictureSniffer.h"
#include "platform/runtime/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace

QByteArray format(const std::vector<Line>& lines)
{
    QByteArray bytes;
    for (const Line& line : lines) {
        bytes += line.name.toUtf8();
        bytes += " : ";
        bytes += QByteArray::number(line.mark);
        bytes += '\n';
    }
    return bytes;
}

Marks::Marks(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView line = QStringView(text).mid(start, end - start);
        // Any " : " may end the name a line begins with, so every one of them gives a key.
        bool first = true;
        for (qsizetype at = line.indexOf(kSeparator); at >= 0; at = line.indexOf(kSeparator, at + 1)) {
            const QString name = line.left(at).toString();
            const int mark = validMark(leadingNumber(line.mid(at + kSeparator.size())));
            if (!byPrefix_.contains(name))
                byPrefix_.insert(name, mark);
            if (first)
                lines_.push_back({name, mark});
            first = false;
        }
        start = end + 1;
    }
}

std::optional<int> Marks::of(const QString& name) const
{
    const auto it = byPrefix_.constFind(name);
    if (it == byPrefix_.constEnd())
        return std::nullopt;
    return *it;
}

QString read(const QString& folder)
{
    // Anything but a regular file in its place (a FIFO would block the load for good) holds
    // no marks.
    QFile file;
    if (!PictureSniffer::openRegularFile(file, pathIn(folder)))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool write(const QString& folder, const std::vector<Line>& lines)
{
    const QString path = pathIn(folder);
    if (QFileInfo(path).isSymLink())
        return false;
    return writeFileAtomically(path, format(lines));
}

} // namespace kelvara::MarksFile
