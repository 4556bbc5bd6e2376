#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvara::GridMarks {

// A cell of the grid as the marks writer sees it.
struct Cell {
    QString file; // absolute path
    int mark = 0;
    bool changed = false; // the user set its mark while the grid was shown
};

// Writes the marks files of the folders of a grid's cells.
//
// everyFolder (sub-folder scanning on): each folder directly holding cells gets a line for
// each of them, mark 0 included; otherwise only `shown` gets lines, for its marked cells.
// `readIn` are the folders whose stored marks reached the cells; in any other folder only
// the marks the user changed are known, and they are laid over the stored ones.
//
// Whatever the grid missed is kept: the stored lines of files that still exist but have no
// cell stay in the file. A marks file that cannot be read is never replaced, and a folder
// that had none gets one only when something in it is marked.
//
// Answers the folders where marks the user changed could not be stored.
QStringList save(const std::vector<Cell>& cells, const QString& shown, bool everyFolder, const QSet<QString>& readIn);

} // namespace kelvara::GridMarks
