/*
 * Applies the grid's selection rules to cells reached through the Cells interface, counted from 1,
 * and turns keys into actions without touching the grid. click() builds on deselectAllBut() and
 * fillStart() and asks for the cell count again at each loop step. keyDown() only reads a KeyState
 * and answers a KeyOutcome for the caller to carry out, while scrollToShow() is plain arithmetic
 * on scroll values.
 */
#include "browser/Selection.h"

#include "browser/GridGeometry.h"

#include <QString>

namespace kelvara::Selection {

void deselectAllBut(Cells& cells, int keep)
{
    for (int i = 1; i <= cells.count(); ++i)
        if (i != keep && cells.isSelected(i))
            cells.select(i, false);
}

int selectedCount(const Cells& cells)
{
    int n = 0;
    for (int i = 1; i <= cells.count(); ++i)
        n += cells.isSelected(i) ? 1 : 0;
    return n;
}

int fillStart(const Cells& cells, int k)
{
    // Each side is scanned outward and stops at its first selected cell. Cell k itself is never
    // looked at, so click() selecting k first does not make k its own start.
    int below = 0;
    for (int i = k - 1; i >= 1 && below == 0; --i)
        if (cells.isSelected(i))
            below = i;
    int above = 0;
    for (int i = k + 1; i <= cells.count() && above == 0; ++i)
        if (cells.isSelected(i))
            above = i;
    if (below == 0)
        return above;
    if (above == 0)
        return below;
    // At equal distance the lower cell wins: with k at 5 and cells 3 and 7 selected, 7 - 5 < 5 - 3
    // is false, so the fill starts at 3.
    return above - k < k - below ? above : below;
}

void click(Cells& cells, int k, Qt::KeyboardModifiers modifiers)
{
    if (k < 1 || k > cells.count())
        return;
    if (modifiers & Qt::ControlModifier) {
        cells.select(k, !cells.isSelected(k));
        return;
    }
    if (!(modifiers & Qt::ShiftModifier)) {
        if (!cells.isSelected(k)) {
            deselectAllBut(cells, k);
            cells.select(k, true);
        }
        return;
    }
    cells.select(k, true);
    const int start = fillStart(cells, k);
    if (start == 0)
        return;
    // The walk goes from start towards k and selects only cells not yet selected: with 2 selected,
    // a Shift click on 6 selects 6, then 3, 4 and 5. The bounds checks end the walk if the count
    // shrinks meanwhile.
    const int step = start < k ? 1 : -1;
    for (int i = start; i != k && i >= 1 && i <= cells.count(); i += step)
        if (!cells.isSelected(i))
            cells.select(i, true);
}

KeyOutcome keyDown(const KeyState& s, int key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    if (s.current < 1 || s.current > s.cells)
        return {KeyAction::None, 0, true};
    const int c = s.current;
    // A column count of 0 or less is taken as 1, so Up and Down then move by one cell.
    const int n = std::max(1, s.columns);
    auto moveIf = [](bool possible, int to) {
        return possible ? KeyOutcome{KeyAction::MoveTo, to, true} : KeyOutcome{KeyAction::None, 0, true};
    };
    const bool command = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Right:
        return moveIf(c < s.cells, c + 1);
    case Qt::Key_Left:
        return moveIf(c > 1, c - 1);
    case Qt::Key_Up:
        return moveIf(c - n >= 1, c - n);
    case Qt::Key_Down:
        return moveIf(c + n <= s.cells, c + n);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // OpenSelected and Mark are the only actions answered with used false.
        if (command)
            return {KeyAction::OpenSelected, 0, false};
        if (s.renaming)
            return {KeyAction::Rename, 0, true};
        if (s.selected == 1)
            return {KeyAction::OpenRenameField, c, true};
        return {KeyAction::None, 0, true};
    case Qt::Key_Delete:
        return {s.selected > 0 ? KeyAction::DeleteSelected : KeyAction::None, 0, true};
    case Qt::Key_Escape:
        return {s.renaming ? KeyAction::CloseRenameField : KeyAction::DeselectAll, 0, true};
    default:
        break;
    }
    // Reached only by keys outside the switch; "u" or "U" gives Layout whatever the modifiers.
    if (text.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0)
        return {KeyAction::Layout, 0, true};
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9' &&
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        return {KeyAction::Mark, text[0].digitValue(), false};
    // Any other key is answered as not taken.
    return {};
}

std::optional<int> scrollToShow(int cellTop, int value, int gridHeight)
{
    // The frame reaches 10 pixels beyond the cell; the cell is brought 19 pixels inside.
    if (cellTop - value > gridHeight - 158)
        return cellTop + GridGeometry::kCellHeight + 19 - gridHeight;
    if (cellTop - value - GridGeometry::kFrame < 0)
        return cellTop - 19;
    return std::nullopt;
}

} // namespace kelvara::Selection
