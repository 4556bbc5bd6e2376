#pragma once

#include "shell/SourceDialog.h"

namespace kelvara {

// The dialog "Web Gallery". A stand-in with its source alone; its own controls and run come
// with the slide-show, web-gallery and index-sheet work.
class WebWin : public SourceDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one.
    static WebWin* instance();
    // The open dialog, or none.
    static WebWin* existing();

private:
    WebWin();
};

} // namespace kelvara
