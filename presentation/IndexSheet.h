#pragma once

#include "common/SourceGroup.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The index sheet: a grid of named thumbnails under a header that counts the pictures.
namespace kelvara::IndexSheet {

// The grid of `places` places in `cols` columns with pictures at most `size` pixels a side.
// Places are numbered from 0, row by row.
int rows(int places, int cols);
// (size + 10) x cols + 10 wide, (size + 40) x rows + 20 high; none when it cannot be a
// picture (a side below 1 or beyond what a picture can have).
std::optional<QSize> sheetSize(int size, int cols, int rows);
// The top-left corner of the picture in place (row, col).
QPoint placeOrigin(int size, int row, int col);
// Where a name starts: 10 pixels in from its picture, its baseline 20 pixels below the
// picture (23 from text size 12 on, whose descenders need the room).
QPoint nameBaseline(const QPoint& origin, int pictureHeight, int textSize);
// Where the document icon sits in a placeholder of `size` pixels.
int placeholderIconOffset(int size);

// The header: "N images", after the top text and ", " when there is one.
QString headerText(const QString& topText, int pictures);

// Backdrop and text colours of the backdrop popup's rows ("White", "Grey", "Black").
struct Colours {
    QColor backdrop;
    QColor text;
};
Colours coloursForBackdrop(int row);

// The sheet at its colour depth: 8 (indexed), 16 (5-5-5) or 32 bits. At 8 bits the backdrop
// and text colours keep their exact values and everything else is dithered to a colour cube.
QImage atDepth(const QImage& sheet, int depth, const Colours& colours);

// The generic document icon of unreadable files: 32 x 32 with transparency.
QImage documentIcon();
// The stand-in of a file that is no picture: a white square of `size` with the icon on it.
QImage placeholder(int size);

// What a run works from, fixed when it starts.
struct Job {
    std::vector<SourceItem> items;
    int size = 200;
    int cols = 3;
    int tsize = 10;
    QString tfont = QStringLiteral("Geneva");
    QString ttext;
    int pdepth = 32;
    Colours colours = coloursForBackdrop(0);
};

struct Hooks {
    std::function<void(int n)> started;
    std::function<void(int done, int n)> placeDone;
    std::function<bool()> stopRequested; // polled after each row that does not end the sheet
};

// A finished sheet and the number of pictures on it (placeholders not counted).
struct Sheet {
    QImage picture;
    int pictures = 0;
};

// Draws the sheet; none when the user stopped it (after a beep). Throws std::bad_alloc when
// the sheet cannot be made. Gives the event loop a turn after each place but the last.
// The sheet is made, drawn on and brought to its depth off the window's thread, one step at
// a time in the order of the places, the event loop turning while a step runs.
std::optional<Sheet> draw(const Job& job, const Hooks& hooks);

// Where the steps of drawing run: the pool of awaited work by default. Tests wrap the job to
// watch it; an empty runner restores the pool.
using DrawingRunner = std::function<void(std::function<void()> job)>;
void setDrawingRunner(DrawingRunner runner);

} // namespace kelvara::IndexSheet
