#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The rows of the browser's two contextual menus and what a chosen row does, apart from the
// window so that each form can be checked on its own.
namespace kelvara::ContextMenus {

// A row that is a separator line rather than a command.
inline const QString kSeparator = QStringLiteral("-");

// The editor's name as the "Open with " row shows it: the item at the path, less ".app" or
// ".desktop" at its end; empty when no path is kept or nothing is there.
QString editorLabel(const QString& editAppPath);

// The grid menu: kind 1 for the selected cells, 2 for the shown folder. Any other kind: none.
QStringList gridRows(int kind, const QString& editor);
// The folder-list menu: kind 1 for a picture or camera-raw row, 2 for a folder row.
QStringList listRows(int kind, const QString& editor);

enum class Action {
    None,
    ImageIndex,
    Batch,
    SlideShow,
    WebGallery,
    SaveSelected,
    Open,
    Trash,
    ImageInfo,
    FullScreen,
    Reveal,
};

// The action of a chosen row's text (the first matching text acts; "Open with" is apart).
Action actionOf(const QString& item);
// Whether the row hands the chosen files to the editor (checked after actionOf's action).
bool opensWithEditor(const QString& item);

// What the contextual-menu cursor timer does to the window's own cursor.
enum class CursorStep { Keep, Show, Clear };
// `mouse`, `grid` and `list` in window coordinates; a point counts as over a control only
// strictly inside it, so its edges are outside. `cursorNone`: the window sets no cursor;
// `cursorIsOurs`: it shows the contextual-menu cursor. A cursor set by something else stays.
CursorStep controlCursorStep(QPoint mouse, const QRect& grid, const QRect& list, bool metaHeld, bool cursorNone,
                             bool cursorIsOurs);

} // namespace kelvara::ContextMenus
