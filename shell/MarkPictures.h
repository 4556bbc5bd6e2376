#pragma once

#include <QImage>
#include <QString>

#include <array>

// The badges the browser draws on marked thumbnails.
namespace kelvara::globals {

// mark[1] ... mark[9]: the badge of each mark, with the shared mask as its alpha; mark[0]
// stays empty, and so does a badge whose file is missing or unreadable.
extern std::array<QImage, 10> mark;
// The shared mask of the nine badges (black shows, white hides).
extern QImage markmask;

// Loads the badges once at start-up from the bundle folder "mark", each file falling back to
// a folder "mark" beside the program.
void loadMarks();

// The same from two given folders that hold the "mark" folders, the first one first.
void loadMarksFrom(const QString& resourceFolder, const QString& besideFolder);

} // namespace kelvara::globals
