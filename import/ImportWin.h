#pragma once

#include <QDialog>

namespace kelvara {

// The camera import window. For now only the window itself: the import arrives with the
// camera import work.
class ImportWin : public QDialog {
    Q_OBJECT
public:
    // The open window, or a new one.
    static ImportWin* instance();
    // The open window, or none.
    static ImportWin* existing();

private:
    ImportWin();
};

} // namespace kelvara
