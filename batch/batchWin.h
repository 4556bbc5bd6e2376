#pragma once

#include "shell/SourceDialog.h"

namespace kelvara {

// The batch window "Batch". A stand-in with its source alone; the settings and the
// conversion run come with the batch work.
class batchWin : public SourceDialog {
    Q_OBJECT
public:
    // The open window, or a new one.
    static batchWin* instance();
    // The open window, or none.
    static batchWin* existing();

private:
    batchWin();
};

} // namespace kelvara
