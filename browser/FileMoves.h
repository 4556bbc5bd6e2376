#pragma once

#include <QString>

#include <functional>

// Moving a file or folder of the browser into another folder, never replacing anything.
namespace kelvara::FileMoves {

enum class Outcome {
    Moved,        // it now lies in the destination under newPath, its thumbnails with it
    AlreadyThere, // its folder is the destination: it stays as it is
    Refused,      // it cannot go there: itself, a folder inside it, a volume, nothing there
    PartlyMoved,  // a folder copied to another volume whose original could not all be removed:
                  // the checked copy lies under newPath, what was left stays where it was
    Failed,       // the file system said no, or a copy across volumes did not check out
};

struct Result {
    Outcome outcome = Outcome::Failed;
    QString newPath; // with Moved and PartlyMoved
    int cause = 0;   // with Failed, when a copy across volumes could not be written: its errno
};

// Seams for the tests: what happens between the look at the destination and the move, and
// between a copy across volumes and its check.
struct Hooks {
    std::function<void(const QString& target)> afterNameChosen;
    std::function<void(const QString& copy)> afterCopy;
    bool copyAcrossVolumes = false; // copy, check and remove even on one volume
};

// The name `item` takes in `destination`: its own, or the first free one of "photo 1.jpg",
// "photo 2.jpg", ... (the number goes before a four-character extension, else at the end).
QString freeTarget(const QString& item, const QString& destination);

// Moves `item` into the folder `destination` in one step that never replaces an item that
// has its name by then (the next free name is taken instead). Across volumes the item is
// copied under a hidden name of ours, with the extended attributes the destination takes,
// compared with the original, moved into place and only then removed from where it was; a
// copy that fails or differs is removed and the item stays.
Result moveFile(const QString& item, const QString& destination, const Hooks& hooks = {});

// What the user is told when a folder moved only in part: where its pictures are now.
struct Notice {
    QString message;
    QString explanation;
};
Notice partlyMovedNotice(const QString& item, const QString& newPath);

// Whether `path` lies at or below `folder` (both clean absolute paths).
bool isAtOrBelow(const QString& path, const QString& folder);
// `path` with its leading `from` part replaced by `to` (path at or below from).
QString rebased(const QString& path, const QString& from, const QString& to);

} // namespace kelvara::FileMoves
