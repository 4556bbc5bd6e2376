#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

namespace kelvara {
class prevWin;
}

// The open-viewer list and the one place that makes viewers.
namespace kelvara::globals {

// The open viewers in opening order; viewer i has myIndex i and Window-menu entry i.
extern QList<QPointer<prevWin>> openPrevWins;

// Opens a new viewer for a picture (read from the file when the picture is null) and lists it.
void showPicture(const QImage& picture, const QString& file);
// Takes viewer `index` out of the list and the Window menu; the later viewers and their
// entries' texts move down one place.
void removePrevWin(int index);

} // namespace kelvara::globals
