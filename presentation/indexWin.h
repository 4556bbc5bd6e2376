#pragma once

#include "shell/SourceDialog.h"

namespace kelvara {

// The dialog "Image Index". A stand-in with its source alone; its own controls and run come
// with the slide-show, web-gallery and index-sheet work.
class indexWin : public SourceDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one.
    static indexWin* instance();
    // The open dialog, or none.
    static indexWin* existing();

private:
    indexWin();
};

} // namespace kelvara
