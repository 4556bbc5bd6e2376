/*
 * Keeps the grid's cells behind a template at index 0, and uses a cell's stored click tick to
 * decide whether a press is a click or a double click.
 */
#include "browser/ImgItem.h"

#include <algorithm>

namespace kelvara {

int CellList::add()
{
    // Copies the template, then hides the copy until a layout places it.
    cells_.push_back(cells_.front());
    cells_.back().visible = false;
    return bilder();
}

void CellList::remove(int i)
{
    if (i >= 1 && i <= bilder())
        cells_.erase(cells_.begin() + i);
}

int CellList::find(const QString& file, int hint) const
{
    // A good hint costs one comparison; otherwise this is a linear search.
    if (hint >= 1 && hint <= bilder() && pic(hint).file == file)
        return hint;
    for (int i = 1; i <= bilder(); ++i) {
        if (pic(i).file == file)
            return i;
    }
    return 0;
}

CellPress cellMouseDown(ImgItem& cell, std::int64_t ticks, std::int64_t doubleClickTicks, bool shiftOrCommand,
                        bool contextual)
{
    if (cell.firstClick != 0 && ticks < cell.firstClick + doubleClickTicks) {
        cell.firstClick = 0;
        return contextual ? CellPress::None : CellPress::DoubleClicked;
    }
    // Tick 0 is kept for "no click yet", so a click at the very first tick counts as tick 1.
    if (!shiftOrCommand && !contextual)
        cell.firstClick = std::max<std::int64_t>(ticks, 1);
    return CellPress::Clicked;
}

} // namespace kelvara
