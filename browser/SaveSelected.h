#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// "Save Selected Images": copies picture files into a folder the user chooses.
namespace kelvara::SaveSelected {

// Copies the file `source` into the folder `destination` under its own name, or the first free
// one ("photo 1.jpg") when that is taken; never replaces anything. `betweenPieces` runs between
// the pieces of a big file. Answers the copy's path, or an empty text when it failed.
QString CopyFileorFolder(const QString& source, const QString& destination,
                         const std::function<void()>& betweenPieces = {});

// Asks for a folder, starting in `shownFolder` (the folder the user is looking at), and copies
// `files` into it behind the progress sheet on `parent`, "k of n" after each; without files
// nothing is asked. Stop ends the copying after the file at hand.
// Files that could not be copied are reported once at the end. Run it on a cooperative thread:
// it turns the event loop after each file.
void copyIntoChosenFolder(QWidget* parent, const QStringList& files, const QString& shownFolder);

} // namespace kelvara::SaveSelected
