/*
 * Builds the row texts of the grid and folder-list contextual menus, turns a chosen row's text
 * back into an action, and decides on each timer tick what happens to the contextual-menu cursor.
 * The rows from gridRows and listRows are matched word for word by actionOf, so a row's spelling
 * must change in both places at once. The "Open with " row carries the name from editorLabel and
 * is matched by opensWithEditor instead.
 */
#include "browser/ContextMenus.h"

#include <QFileInfo>

namespace kelvara::ContextMenus {

QString editorLabel(const QString& editAppPath)
{
    if (editAppPath.isEmpty())
        return {};
    const QFileInfo item(editAppPath);
    // A relative path, or one where nothing exists, gives an empty label, and the menus then leave
    // out the "Open with " row.
    if (!item.isAbsolute() || !item.exists())
        return {};
    QString name = item.fileName();
    for (const QLatin1String suffix : {QLatin1String(".app"), QLatin1String(".desktop")}) {
        // The length check keeps a name that is only the suffix: "Preview.app" gives "Preview",
        // but ".app" stays ".app".
        if (name.endsWith(suffix) && name.size() > suffix.size())
            return name.chopped(suffix.size());
    }
    return name;
}

QStringList gridRows(int kind, const QString& editor)
{
    QStringList rows;
    if (kind == 1) {
        rows << QStringLiteral("Open...") << QStringLiteral("Show Full Screen");
        if (!editor.isEmpty())
            rows << QStringLiteral("Open with ") + editor;
        rows << QStringLiteral("Reveal in Finder") << kSeparator << QStringLiteral("Save Selected Images")
             << QStringLiteral("Move to trash") << QStringLiteral("Get image info") << kSeparator;
    }
    // Kind 2 gets only these four hand-off rows. Kind 1 gets them after its own rows and the
    // trailing separator.
    if (kind == 1 || kind == 2)
        rows << QStringLiteral("Batch") << QStringLiteral("Image Index") << QStringLiteral("Web Gallery")
             << QStringLiteral("Slide Show");
    return rows;
}

QStringList listRows(int kind, const QString& editor)
{
    QStringList rows;
    if (kind == 1) {
        rows << QStringLiteral("Open...");
        if (!editor.isEmpty())
            rows << QStringLiteral("Open with ") + editor;
        rows << QStringLiteral("Reveal in Finder") << QStringLiteral("Get image info");
    } else if (kind == 2) {
        rows << QStringLiteral("Batch") << QStringLiteral("Image Index") << QStringLiteral("Web Gallery")
             << QStringLiteral("Slide Show");
    }
    return rows;
}

Action actionOf(const QString& item)
{
    static const struct {
        const char* text;
        Action action;
    } kRows[] = {
        {"Image Index", Action::ImageIndex},   {"Batch", Action::Batch},
        {"Slide Show", Action::SlideShow},     {"Web Gallery", Action::WebGallery},
        {"Save Selected Images", Action::SaveSelected}, {"Open...", Action::Open},
        {"Move to trash", Action::Trash},      {"Get image info", Action::ImageInfo},
        {"Show Full Screen", Action::FullScreen}, {"Reveal in Finder", Action::Reveal},
    };
    // Matching is exact. The table has no entry for separators or "Open with " rows, so both give
    // None.
    for (const auto& row : kRows) {
        if (item == QLatin1String(row.text))
            return row.action;
    }
    return Action::None;
}

bool opensWithEditor(const QString& item)
{
    // Any row containing the phrase counts, whatever editor name follows it.
    return item.contains(QLatin1String("Open with"));
}

namespace {

bool strictlyInside(QPoint p, const QRect& r)
{
    // Edges are excluded: for a rect with left 10 and width 100, x must be 11 to 109.
    return r.left() < p.x() && p.x() < r.left() + r.width() && r.top() < p.y() && p.y() < r.top() + r.height();
}

} // namespace

CursorStep controlCursorStep(QPoint mouse, const QRect& grid, const QRect& list, bool metaHeld, bool cursorNone,
                             bool cursorIsOurs)
{
    const bool over = strictlyInside(mouse, grid) || strictlyInside(mouse, list);
    // A cursor that is already set, ours or another's, is kept. Show happens only when none is
    // set.
    if (over && metaHeld)
        return cursorNone ? CursorStep::Show : CursorStep::Keep;
    // Outside the controls, or without Meta held, only our own cursor is cleared.
    return cursorIsOurs ? CursorStep::Clear : CursorStep::Keep;
}

} // namespace kelvara::ContextMenus
