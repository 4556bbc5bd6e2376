#pragma once

#include <QImage>
#include <QString>

#include <functional>

// Custom-icon thumbnails: a picture file's thumbnail, kept in the desktop's thumbnail cache.
namespace kelvara::globals {

// What a fresh custom icon needs of the browser: its shown folder and its cells, numbered
// from 1. The browser provides it (see setCustomIconBrowser).
class CustomIconCells {
public:
    virtual ~CustomIconCells() = default;
    // The shown folder's clean absolute path, or an empty text when none is shown.
    virtual QString currentFolder() const = 0;
    virtual int bilder() const = 0;
    // The clean absolute path of cell i's file.
    virtual QString cellFile(int i) const = 0;
    // Makes the picture cell i's backdrop and redraws the cell.
    virtual void setCellPicture(int i, const QImage& cellPicture) = 0;
    // The text of cell i's name label.
    virtual void setCellName(int i, const QString& name) = 0;
    // Gives cell i to another file (its file went, written again under this name).
    virtual void setCellFile(int i, const QString& file) = 0;
    // Appends a cell for a file written into the shown folder.
    virtual void addOnePicture(const QString& file, const QImage& cellPicture) = 0;
};

// The browser's accessor: answers the open browser, making one when none is open (or none,
// when the program has no browser at all). Installed by the browser.
using CustomIconBrowser = std::function<CustomIconCells*()>;
void setCustomIconBrowser(CustomIconBrowser accessor);

// Writes the file's custom-icon thumbnail (the picture fitted in 128 x 128) and answers the
// 128 x 128 icon: the fitted picture centred, transparent elsewhere. No picture when the
// picture cannot be scaled; a file that cannot take a thumbnail still gets its icon answered.
QImage putIcon(const QImage& picture, const QString& file);

// putIcon, then, when the browser shows the file's folder, the new icon goes into the file's
// cells, or into a new cell when the file has none. The cells of `replaced`, a file that
// the new one took the place of, become the new file's cells.
void makeCustomIcon(const QImage& picture, const QString& file, const QString& replaced = QString());

// A cell's backdrop for an icon: 128 x 148, the icon centred on a grey 128 x 128 square that
// shows where the icon is transparent.
QImage makeCellPicture(const QImage& icon);

} // namespace kelvara::globals
