#include "browser/ImgItem.h"

#include <algorithm>

namespace kelvara {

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
