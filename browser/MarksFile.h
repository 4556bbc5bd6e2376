#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace kelvara::MarksFile {

// The file each folder keeps its pictures' marks in: a line per picture, its name, " : " and
// the mark digit.
inline const QString kName = QStringLiteral("Kelvara marked files");

struct Line {
    QString name;
    int mark = 0;
};

QByteArray format(const std::vector<Line>& lines);

// The marks of a file's text, by name: the first line that begins with a name followed by
// " : " gives that name its mark. Lines may end in CR, LF or CR LF. A mark outside 0 to 9
// (only a file edited by hand holds one) counts as 0.
class Marks {
public:
    explicit Marks(const QString& text);
    // The mark of the file named `name`, or none when no line names it.
    std::optional<int> of(const QString& name) const;
    // Every name a line begins with, in file order, with its mark (for keeping lines).
    const std::vector<Line>& lines() const { return lines_; }

private:
    QHash<QString, int> byPrefix_;
    std::vector<Line> lines_;
};

// Reads the marks file of a folder; an empty text when there is none or it cannot be read.
QString read(const QString& folder);

// Writes the marks file of a folder whole, through a temporary file renamed into place.
// A marks path that is a symbolic link is left alone. Answers whether the file was written.
bool write(const QString& folder, const std::vector<Line>& lines);

} // namespace kelvara::MarksFile
