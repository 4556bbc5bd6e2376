#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QTreeWidget;

// The arithmetic and bookkeeping of saving and printing a viewer's picture, kept out of the
// window so that each rule can be checked on its own.
namespace kelvara {

// The format dialog's name rule: a name ending in an extension of three or four letters gets
// `extension` in its place, any other name gets "." and `extension` added.
QString setNameRule(const QString& name, const QString& extension);

// Where a picture goes on a printed page, in points.
struct PrintPlacement {
    double percent = 100; // PictureScaler::printPercent
    double width = 0;     // the printed size
    double height = 0;
    int x = 0;          // top left, centred on the page; negative when the page is smaller
    int y = 0;
    bool tooBig = false; // the page is narrower or lower than the printed picture
};
// A resolution of 0 or less prints as 72 pixels per inch.
PrintPlacement printPlacement(QSize picture, int dpi, QSizeF page);

// Rows of the browser's folder list whose hidden column 1 holds `oldPath` take `newPath`
// there and its name in column 0. Answers how many rows changed.
int retargetListRows(QTreeWidget* list, const QString& oldPath, const QString& newPath);

// What a renamed file changes outside the viewer: installed by the program, which knows the
// browser; nothing happens without one.
using ListRowsRetarget = std::function<void(const QString& oldPath, const QString& newPath)>;
void setListRowsRetarget(ListRowsRetarget retarget);
void retargetBrowserRows(const QString& oldPath, const QString& newPath);

// Where an original goes that a save replaced by a file of another name (a GIF saved as a
// JPEG): the desktop's trash, installed by the program. Without one it stays where it is.
using OriginalTrash = std::function<bool(const QString& path)>;
void setOriginalTrash(OriginalTrash trash);
// Answers whether the original went.
bool trashOriginal(const QString& path);

// What was noted on an original that a save replaced by a file of another name: its extended
// attributes (a file manager's comment and tags) and who may read it, given to the new file,
// as a save over the file itself keeps them. False when that could not be done.
bool keepOriginalsNotes(const QString& original, const QString& replacement);

// What a file is on disk, as far as telling it from another or from itself rewritten goes:
// which file it is (device and inode), its size and the times of its last write and change.
struct FileStamp {
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file `path` reaches (through links); none when there is none.
std::optional<FileStamp> fileStamp(const QString& path);
// The stamp of an open file.
std::optional<FileStamp> fileStamp(int fd);

// The file an in-place save writes: the picture a symbolic link points to (the link stays a
// link), else `path` itself.
QString inPlaceTarget(const QString& path);

} // namespace kelvara
