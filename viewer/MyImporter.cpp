#include "viewer/MyImporter.h"

#include "platform/runtime/CoThread.h"

#include <QProgressBar>

#include <cmath>

namespace kelvara {

void MyImporter::ProgressOpen()
{
    if (!ShowProgress)
        return;
    progress_.show(sheetParent);
    progress_.setMaximum(100);
    turn(); // so that the sheet is drawn
}

bool MyImporter::ProgressUpdatePercent(double fraction)
{
    const double percent = fraction * 100.0;
    if (ShowProgress) {
        const int value = static_cast<int>(std::trunc(percent));
        progress_.setValue(value);
        // Drawn at once, but only when it changed and the sheet's pace allows it: the
        // decoder reports every few kilobytes.
        proggWin* sheet = proggWin::current();
        if (sheet && value != drawn_ && sheet->updatesEnabled()) {
            sheet->ProgressBar1->repaint();
            drawn_ = value;
        }
    }
    // The only moments during the decoding at which Stop (or anything else) can react.
    if (static_cast<long long>(std::llround(percent)) % 10 == 1)
        turn();
    if (progress_.stoping()) {
        stoped = true;
        return true;
    }
    return false;
}

void MyImporter::ProgressClose()
{
    if (!ShowProgress)
        return;
    progress_.close();
    turn();
}

} // namespace kelvara
