#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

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

// The grid's cells, counted from 1 to bilder() without gaps; element 0 is the template new
// cells are copied from.
class CellList {
public:
    int bilder() const { return int(cells_.size()) - 1; }
    ImgItem& pic(int i) { return cells_.at(std::size_t(i)); }
    const ImgItem& pic(int i) const { return cells_.at(std::size_t(i)); }
    // Appends a copy of the template, not yet placed; answers its index.
    int add();
    // The later cells move up one place.
    void remove(int i);
    void clear() { cells_.resize(1); }
    // The cell of a file, looked for at `hint` first (where it stood when asked about); 0 when
    // no cell holds the file.
    int find(const QString& file, int hint = 0) const;

private:
    std::vector<ImgItem> cells_{ImgItem{}};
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
