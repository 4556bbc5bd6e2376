/*
 * Checks the pure helpers of ContextMenus against tables of expected results. They cover the rows
 * each menu form lists for a clicked kind with and without an editor, the label an editor path
 * yields, and the action each row text maps to. Each table is walked in one loop that streams the
 * case name or input into the failure message, so a failing row names itself.
 */
#include "browser/ContextMenus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;
using ContextMenus::Action;

TEST(ContextMenusTest, RowsOfEachMenuFormWithAndWithoutAnEditor)
{
    // The separator constant is spliced into the expected lists, so the cases follow whatever
    // value ContextMenus gives it.
    const QString sep = ContextMenus::kSeparator;
    // These four hand-off rows close the grid's picture menu and form the whole folder menu in
    // both forms.
    const QStringList gridTail = {"Batch", "Image Index", "Web Gallery", "Slide Show"};
    // In these cases kind 1 yields picture rows and 2 folder rows, while 0, 3 and -1 yield an
    // empty menu.
    const struct {
        const char* name;
        bool grid;
        int kind;
        QString editor;
        QStringList rows;
    } cases[] = {
        {"grid cells, editor", true, 1, "Paint",
         QStringList{"Open...", "Show Full Screen", "Open with Paint", "Reveal in Finder", sep,
                     "Save Selected Images", "Move to trash", "Get image info", sep} + gridTail},
        {"grid cells, no editor", true, 1, "",
         QStringList{"Open...", "Show Full Screen", "Reveal in Finder", sep, "Save Selected Images",
                     "Move to trash", "Get image info", sep} + gridTail},
        {"grid folder", true, 2, "Paint", gridTail},
        {"grid other kind", true, 3, "Paint", {}},
        {"grid kind 0", true, 0, "", {}},
        {"list picture, editor", false, 1, "Paint",
         {"Open...", "Open with Paint", "Reveal in Finder", "Get image info"}},
        {"list picture, no editor", false, 1, "", {"Open...", "Reveal in Finder", "Get image info"}},
        {"list folder", false, 2, "Paint", gridTail},
        {"list other kind", false, -1, "Paint", {}},
    };
    for (const auto& c : cases) {
        const QStringList rows =
            c.grid ? ContextMenus::gridRows(c.kind, c.editor) : ContextMenus::listRows(c.kind, c.editor);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    // With an editor there are 4 opening rows, a separator, 3 rows, a separator and the 4-row
    // tail, 13 in all. Without one the "Open with" row goes, leaving 12.
    EXPECT_EQ(ContextMenus::gridRows(1, "Paint").size(), 13);
    EXPECT_EQ(ContextMenus::gridRows(1, "").size(), 12);
}

TEST(ContextMenusTest, EditorLabelNamesAnExistingItemLessItsSuffix)
{
    // The items are made as empty files because a path to nothing gives an empty label, as the
    // missing.desktop case shows.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // ".app" is a name made only of the suffix; it comes back whole rather than stripped to
    // nothing.
    for (const char* name : {"gimp.desktop", "Paint.app", "editor", ".app"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        QString path;
        QString label;
    } cases[] = {
        {dir.filePath("gimp.desktop"), "gimp"},
        {dir.filePath("Paint.app"), "Paint"},
        {dir.filePath("editor"), "editor"},
        {dir.filePath(".app"), ".app"},
        {dir.filePath("missing.desktop"), ""},
        {"", ""},
        {"editor", ""},
    };
    // The bare name "editor" gives an empty label even though a file of that name exists inside
    // the temporary folder.
    for (const auto& c : cases)
        EXPECT_EQ(ContextMenus::editorLabel(c.path), c.label) << c.path.toStdString();
}

TEST(ContextMenusTest, EachRowTextMapsToItsAction)
{
    // The editor flag is what opensWithEditor answers. The "Open with" row maps to Action::None
    // and is recognised only by that separate query.
    const struct {
        QString item;
        Action action;
        bool editor;
    } cases[] = {
        {"Open...", Action::Open, false},
        {"Show Full Screen", Action::FullScreen, false},
        {"Open with Paint", Action::None, true},
        {"Reveal in Finder", Action::Reveal, false},
        {"Save Selected Images", Action::SaveSelected, false},
        {"Move to trash", Action::Trash, false},
        {"Get image info", Action::ImageInfo, false},
        {"Batch", Action::Batch, false},
        {"Image Index", Action::ImageIndex, false},
        {"Web Gallery", Action::WebGallery, false},
        {"Slide Show", Action::SlideShow, false},
        {"Open", Action::None, false},
        {"batch", Action::None, false},
        {"", Action::None, false},
    };
    // The near misses "Open", lowercase "batch" and empty all map to None, so the match is exact
    // and case sensitive.
    for (const auto& c : cases) {
        EXPECT_EQ(ContextMenus::actionOf(c.item), c.action) << c.item.toStdString();
        EXPECT_EQ(ContextMenus::opensWithEditor(c.item), c.editor) << c.item.toStdString();
    }
}
