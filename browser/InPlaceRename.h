#pragma once

#include <QString>

#include <functional>

namespace kelvara::InPlaceRename {

// What renaming `file` to a typed name comes to.
enum class Outcome {
    Renamed,   // moved on disk, its thumbnail with it
    NoItem,    // the text names no item of the folder (empty, ".", "..", a path, a line end)
    Unchanged, // the name as it was
    Exists,    // another item has the name, or it is reserved for the marks file
    Refused,   // the file system said no
};

struct Result {
    Outcome outcome = Outcome::NoItem;
    QString newPath; // with Renamed
};

// Whether `typed` may become the name of `file`, looking at the folder as it is now.
Outcome check(const QString& file, const QString& typed);

// Renames `file` to `typed` in its folder, never replacing an item that has the name by then.
// `afterCheck` runs between the look at the folder and the move.
Result rename(const QString& file, const QString& typed, const std::function<void()>& afterCheck = {});

// Moves in one step that fails with EEXIST instead of replacing `to`; where the file system
// cannot do that, a hard link and an unlink (files only). Answers 0 or the errno.
int moveNoReplace(const QString& from, const QString& to);

// Points every open viewer of `oldPath` at `newPath` and titles it with the new name and its
// zoom; the Window menu keeps its entries.
void repointViewers(const QString& oldPath, const QString& newPath);

} // namespace kelvara::InPlaceRename
