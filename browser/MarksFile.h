#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kelvara::MarksFile {

// The file each folder keeps its pictures' marks in: a line per picture, its name, " : " and
// the mark digit.
inline const QString kName = QStringLiteral("Kelvara marked files");

// A bigger file is no marks file of ours: it is treated as unreadable and never rewritten.
constexpr qint64 kMaxSize = 16 * 1024 * 1024;

struct Line {
    QString name;
    int mark = 0;
};

// A name holding a line end cannot be stored: read back, it would be two lines and give its
// mark to another file.
bool storable(const QString& name);

// The file's bytes; lines of names that are not storable are left out.
QByteArray format(const std::vector<Line>& lines);

// The marks of a file's text, by name. A line's name is everything before its last " : ",
// so names holding " : " read back whole; the first line of a name gives its mark. Lines may
// end in CR, LF or CR LF. A mark outside 0 to 9 (only a file edited by hand holds one)
// counts as 0. Time and memory are linear in the text's length.
class Marks {
public:
    Marks() = default;
    explicit Marks(QStringView text);
    // The mark of the file named exactly `name`, or none when no line names it.
    std::optional<int> of(const QString& name) const;
    // The first line of each name, in file order (for keeping lines).
    const std::vector<Line>& lines() const { return lines_; }

private:
    QHash<QString, int> byName_;
    std::vector<Line> lines_;
};

// What a folder's marks file held when it was read.
struct Stored {
    // Unreadable: something is there but could not be read (no permission, not a regular
    // file, too big). Its marks are unknown, so it must never be replaced.
    enum class State { Absent, Read, Unreadable };
    State state = State::Absent;
    Marks marks;
};

Stored read(const QString& folder);

// Writes the marks file of a folder whole, through a temporary file renamed into place. A
// replaced file keeps its permissions, with read for its owner added so that the next read
// can see it. A file its owner may not write (the user made it read-only) and a marks path
// that is a symbolic link are left alone. Answers whether the file was written.
bool write(const QString& folder, const std::vector<Line>& lines);

} // namespace kelvara::MarksFile
