#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace kelvara {

// One thumbnail cell of the browser's grid. Cells are plain values painted by the grid, so a
// folder of thousands of pictures costs no widgets; their place follows from their index.
struct ImgItem {
    bool folder = false;         // stands for a folder
    std::int64_t firstClick = 0; // tick of the last plain click; 0 for none
    bool selected = false;
    bool showed = false; // the thumbnail has been produced
    QString file;        // absolute path of the item
    bool isRaw = false;
    int mark = 0; // 0 none, else 1 to 9
    bool markChanged = false; // the user set the mark (it may differ from the marks file)
    QImage picture; // what the cell shows: placeholder, thumbnail or folder picture
    QString name;   // the text of the cell's name label
    bool visible = false; // placed by a layout
};

// What a press on a cell raises.
enum class CellPress { None, Clicked, DoubleClicked };

// The double-click rule: a press within the double-click interval after a plain click is a
// double click (a contextual-menu press then raises nothing); any other press is a click,
// and a plain one starts the interval. A cell that was never clicked has no interval running,
// however early after start-up the press comes.
CellPress cellMouseDown(ImgItem& cell, std::int64_t ticks, std::int64_t doubleClickTicks, bool shiftOrCommand,
                        bool contextual);

} // namespace kelvara
