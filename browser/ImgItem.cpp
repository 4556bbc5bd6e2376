#include "browser/ImgItem.h"

namespace kelvara {

CellPress cellMouseDown(ImgItem& cell, std::int64_t ticks, std::int64_t doubleClickTicks, bool shiftOrCommand,
                        bool contextual)
{
    if (cell.firstClick != 0 && ticks < cell.firstClick + doubleClickTicks) {
        cell.firstClick = 0;
        return contextual ? CellPress::None : CellPress::DoubleClicked;
    }
    if (!shiftOrCommand && !contextual)
        cell.firstClick = ticks;
    return CellPress::Clicked;
}

} // namespace kelvara
