#include "browser/GridMarks.h"

#include "browser/MarksFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <sys/stat.h>

namespace kelvara::GridMarks {

namespace {

QString parentOf(const QString& file)
{
    return QFileInfo(file).absolutePath();
}

// A stored line names a file of the folder only by a plain name; anything else (a hand-edited
// "../x") must not reach outside it.
bool stillThere(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name == u'.' || name == QLatin1String("..") || name.contains(u'/') ||
        name.contains(QChar(0)))
        return false;
    struct stat info {};
    return ::lstat(QFile::encodeName(folder + u'/' + name).constData(), &info) == 0;
}

// The cells of each folder, in cell order, and the folders in the order their first cell
// comes.
struct ByFolder {
    QStringList folders;
    QHash<QString, std::vector<const Cell*>> cells;
};

ByFolder byFolder(const std::vector<Cell>& cells)
{
    ByFolder grouped;
    for (const Cell& cell : cells) {
        const QString parent = parentOf(cell.file);
        auto it = grouped.cells.find(parent);
        if (it == grouped.cells.end()) {
            grouped.folders << parent;
            it = grouped.cells.insert(parent, {});
        }
        it->push_back(&cell);
    }
    return grouped;
}

enum class Outcome { Untouched, Written, Lost };

Outcome saveFolder(const std::vector<const Cell*>& cells, const QString& folder, bool everyFolder, bool readIn)
{
    // The cells whose mark is known here: all of them once the stored marks were read in,
    // else only those the user set.
    std::vector<MarksFile::Line> lines;
    QSet<QString> named;
    bool changed = false;
    // A mark the user set on a name the file cannot hold is lost however the file is written.
    bool unstorableMark = false;
    for (const Cell* cell : cells) {
        changed = changed || cell->changed;
        if (!readIn && !cell->changed)
            continue;
        const QString name = QFileInfo(cell->file).fileName();
        unstorableMark = unstorableMark || (cell->changed && cell->mark != 0 && !MarksFile::storable(name));
        lines.push_back({name, cell->mark});
        named.insert(name);
    }
    const MarksFile::Stored stored = MarksFile::read(folder);
    if (stored.state == MarksFile::Stored::State::Unreadable)
        return changed ? Outcome::Lost : Outcome::Untouched;
    if (!readIn && !changed)
        return Outcome::Untouched;
    for (const MarksFile::Line& line : stored.marks.lines())
        if (!named.contains(line.name) && stillThere(folder, line.name))
            lines.push_back(line);
    if (!everyFolder)
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const MarksFile::Line& l) { return l.mark == 0; }),
                    lines.end());
    const bool anyMark = std::any_of(lines.begin(), lines.end(), [](const MarksFile::Line& l) {
        return l.mark != 0 && MarksFile::storable(l.name);
    });
    // A folder never given a marks file needs none while nothing in it is marked.
    if (stored.state == MarksFile::Stored::State::Absent && !anyMark)
        return unstorableMark ? Outcome::Lost : Outcome::Untouched;
    if (MarksFile::write(folder, lines))
        return unstorableMark ? Outcome::Lost : Outcome::Written;
    return changed ? Outcome::Lost : Outcome::Untouched;
}

} // namespace

QStringList save(const std::vector<Cell>& cells, const QString& shown, bool everyFolder, const QSet<QString>& readIn)
{
    const ByFolder grouped = byFolder(cells);
    // Scanning off: only the shown folder is written, even when it holds none of the cells.
    const QStringList folders = everyFolder ? grouped.folders : shown.isEmpty() ? QStringList() : QStringList{shown};
    QStringList lost;
    for (const QString& folder : folders)
        if (saveFolder(grouped.cells.value(folder), folder, everyFolder, readIn.contains(folder)) == Outcome::Lost)
            lost << folder;
    return lost;
}

} // namespace kelvara::GridMarks
