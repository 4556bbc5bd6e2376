/*
 * Tests Selection's free functions on a FakeCells grid. click applies a click with Shift or Ctrl
 * to the set of selected cells. keyDown maps a key, its text and its modifiers, together with a
 * KeyState, to a KeyOutcome: an action, a number and a flag. scrollToShow gives the scroll value
 * that brings a cell's frame into view, or nullopt when no scroll is needed.
 */
#include "browser/Selection.h"

#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kelvara;
using Selection::KeyAction;
using Selection::KeyOutcome;

namespace {

// Cells held in a set; counts the frames repainted.
class FakeCells : public Selection::Cells {
public:
    FakeCells(int n, std::set<int> selected) : n_(n), selected_(std::move(selected)) {}
    int count() const override { return n_; }
    bool isSelected(int i) const override { return selected_.count(i) != 0; }
    void select(int i, bool on) override
    {
        if (on)
            selected_.insert(i);
        else
            selected_.erase(i);
        // Every call counts as a repaint, even one that changes nothing. The count therefore shows
        // any call to select that was not needed.
        ++repaints;
    }
    std::set<int> selected() const { return selected_; }
    int repaints = 0;

private:
    int n_;
    std::set<int> selected_;
};

} // namespace

TEST(SelectionTest, ClicksWithAndWithoutShiftAndCtrl)
{
    struct Case {
        const char* name;
        std::set<int> before;
        int k;
        Qt::KeyboardModifiers mods;
        std::set<int> after;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // The fill uses the selected cell nearer to the click: from {2, 9}, a click on 6 is 3 away
    // from 9 and 4 away from 2, so it fills 6 to 8. At equal distance the lower cell is used.
    // Ctrl, with or without Shift, flips the clicked cell alone. A plain click on a cell already
    // selected changes nothing.
    const Case cases[] = {
        {"shift fills from the nearer", {2, 9}, 6, Qt::ShiftModifier, {2, 6, 7, 8, 9}},
        {"shift at equal distance fills from below", {2, 10}, 6, Qt::ShiftModifier, {2, 3, 4, 5, 6, 10}},
        {"shift alone selects only the cell", {}, 6, Qt::ShiftModifier, {6}},
        {"shift from above only", {9}, 3, Qt::ShiftModifier, {3, 4, 5, 6, 7, 8, 9}},
        {"plain click on a selected cell keeps all", {2, 5, 7}, 5, none, {2, 5, 7}},
        {"plain click on an unselected cell selects it alone", {2, 5}, 4, none, {4}},
        {"ctrl reverses the only selected cell", {4}, 4, Qt::ControlModifier, {}},
        {"ctrl adds", {4}, 8, Qt::ControlModifier, {4, 8}},
        {"ctrl with shift reverses", {4, 8}, 8, Qt::ControlModifier | Qt::ShiftModifier, {4}},
    };
    for (const Case& c : cases) {
        FakeCells cells(10, c.before);
        Selection::click(cells, c.k, c.mods);
        EXPECT_EQ(cells.selected(), c.after) << c.name;
    }
}

TEST(SelectionTest, AShiftFillRepaintsOnlyTheCellsItChanges)
{
    FakeCells cells(10, {2, 9});
    Selection::click(cells, 6, Qt::ShiftModifier);
    // The count 3 shows click calls select only for the cells whose state changes. It calls
    // nothing for 2 or 9, and nothing to clear other cells.
    EXPECT_EQ(cells.repaints, 3); // 6, 7 and 8
}

TEST(SelectionTest, KeysInTenCellsOfThreeColumns)
{
    struct Case {
        const char* name;
        Selection::KeyState state;
        int key;
        const char* text;
        Qt::KeyboardModifiers mods;
        KeyOutcome outcome;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // The fields go by the cases: current cell, cell count, columns, selected count, and whether a
    // rename is open. Cells are numbered from 1, 0 means no current cell, and 12 lies beyond the
    // ten cells.
    const Selection::KeyState at8{8, 10, 3, 1, false};
    const Selection::KeyState at1{1, 10, 3, 1, false};
    const Selection::KeyState at10{10, 10, 3, 1, false};
    const Selection::KeyState noCurrent{0, 10, 3, 2, false};
    const Selection::KeyState staleCurrent{12, 10, 3, 0, false};
    const Selection::KeyState noneSelected{8, 10, 3, 0, false};
    const Selection::KeyState twoSelected{8, 10, 3, 2, false};
    const Selection::KeyState renaming{8, 10, 3, 1, true};
    // Up and down move by the column count, so up from 8 goes to 8 - 3 = 5, and down from 8 would
    // reach 11 beyond 10 and does nothing. Left and right step across row ends. Return opens the
    // rename field only when exactly one cell is selected.
    const Case cases[] = {
        {"down past the end", at8, Qt::Key_Down, "", none, {KeyAction::None, 0, true}},
        {"up", at8, Qt::Key_Up, "", none, {KeyAction::MoveTo, 5, true}},
        {"right", at8, Qt::Key_Right, "", none, {KeyAction::MoveTo, 9, true}},
        {"right at the last", at10, Qt::Key_Right, "", none, {KeyAction::None, 0, true}},
        {"left at the first", at1, Qt::Key_Left, "", none, {KeyAction::None, 0, true}},
        {"right across a row end", {3, 10, 3, 1, false}, Qt::Key_Right, "", none, {KeyAction::MoveTo, 4, true}},
        {"left across a row start", {4, 10, 3, 1, false}, Qt::Key_Left, "", none, {KeyAction::MoveTo, 3, true}},
        {"up from the first row", {2, 10, 3, 1, false}, Qt::Key_Up, "", none, {KeyAction::None, 0, true}},
        {"return with one selected", at8, Qt::Key_Return, "\r", none, {KeyAction::OpenRenameField, 8, true}},
        {"return with none selected", noneSelected, Qt::Key_Return, "\r", none, {KeyAction::None, 0, true}},
        {"return with two selected", twoSelected, Qt::Key_Return, "\r", none, {KeyAction::None, 0, true}},
        {"return while renaming", renaming, Qt::Key_Enter, "\r", none, {KeyAction::Rename, 0, true}},
        {"ctrl return opens", twoSelected, Qt::Key_Return, "\r", Qt::ControlModifier, {KeyAction::OpenSelected, 0, false}},
        {"delete with a selection", twoSelected, Qt::Key_Delete, "", none, {KeyAction::DeleteSelected, 0, true}},
        {"delete without", noneSelected, Qt::Key_Delete, "", none, {KeyAction::None, 0, true}},
        {"u lays out", at8, Qt::Key_U, "U", Qt::ShiftModifier, {KeyAction::Layout, 0, true}},
        {"escape while renaming", renaming, Qt::Key_Escape, "\x1b", none, {KeyAction::CloseRenameField, 0, true}},
        {"escape deselects", at8, Qt::Key_Escape, "\x1b", none, {KeyAction::DeselectAll, 0, true}},
        {"digit marks", twoSelected, Qt::Key_5, "5", none, {KeyAction::Mark, 5, false}},
        {"zero unmarks", twoSelected, Qt::Key_0, "0", none, {KeyAction::Mark, 0, false}},
        {"another key", at8, Qt::Key_A, "a", none, {KeyAction::None, 0, false}},
        {"tab is not used", at8, Qt::Key_Tab, "\t", none, {KeyAction::None, 0, false}},
        {"no current cell swallows arrows", noCurrent, Qt::Key_Right, "", none, {KeyAction::None, 0, true}},
        {"no current cell swallows digits", noCurrent, Qt::Key_5, "5", none, {KeyAction::None, 0, true}},
        {"no current cell swallows delete", noCurrent, Qt::Key_Delete, "", none, {KeyAction::None, 0, true}},
        {"a current cell beyond the grid", staleCurrent, Qt::Key_U, "u", none, {KeyAction::None, 0, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Selection::keyDown(c.state, c.key, QString::fromLatin1(c.text), c.mods), c.outcome) << c.name;
}

TEST(SelectionTest, ScrollingACellIntoView)
{
    struct Case {
        int top, value, height;
        std::optional<int> scrolled;
    };
    // Cells at y 20 (row 1), 187 (row 2), 521 (row 4) in a grid 347 high.
    const Case cases[] = {
        {20, 0, 347, std::nullopt},
        {187, 0, 347, std::nullopt}, // 187 <= 347 - 158
        {521, 0, 347, 521 + 148 + 19 - 347},
        {20, 100, 347, 1},           // frame above the top edge
        {187, 177, 347, std::nullopt}, // exactly 10 pixels of frame in view
        {187, 178, 347, 168},
    };
    // From value 178, only 187 - 178 = 9 pixels of the frame lie below the top edge, so the view
    // scrolls to 187 - 19 = 168. This is the same 19-pixel margin that takes the cell at 20 to 1.
    // The cell at 521 is scrolled until 19 pixels below its 148-pixel height reach the bottom
    // edge.
    for (const Case& c : cases)
        EXPECT_EQ(Selection::scrollToShow(c.top, c.value, c.height), c.scrolled) << c.top << " " << c.value;
}
