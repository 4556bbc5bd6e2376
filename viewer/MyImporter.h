#pragma once

#include "platform/pictures/PictureImporter.h"
#include "shell/proggWin.h"

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The importer that opens a picture for viewing. With ShowProgress set it shows the progress
// sheet on sheetParent while it decodes, and Stop ends the decoding; either way it gives the
// event loop a turn at every tenth of the way (1 %, 11 %, 21 %, ...).
class MyImporter : public PictureImporter {
public:
    MyImporter() = default;

    bool ShowProgress = false; // show the progress sheet while decoding
    bool stoped = false;       // the user pressed Stop during the decoding
    QPointer<QWidget> sheetParent;

    // The decoder's progress events (raised only with reportsProgress() on).
    void ProgressOpen();
    // Answers true to abort the decoding.
    bool ProgressUpdatePercent(double fraction);
    void ProgressClose();

protected:
    void progressOpen() override { ProgressOpen(); }
    bool progressUpdatePercent(double fraction) override { return ProgressUpdatePercent(fraction); }
    void progressClose() override { ProgressClose(); }

private:
    ProgressJob progress_;
    int drawn_ = -1; // the bar value last drawn
};

} // namespace kelvara
