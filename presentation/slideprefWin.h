#pragma once

#include "shell/SourceDialog.h"

namespace kelvara {

// The dialog "Slide Show". A stand-in with its source alone; its own controls and run come
// with the slide-show, web-gallery and index-sheet work.
class slideprefWin : public SourceDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one.
    static slideprefWin* instance();
    // The open dialog, or none.
    static slideprefWin* existing();

private:
    slideprefWin();
};

} // namespace kelvara
