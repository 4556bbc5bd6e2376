#pragma once

class QApplication;

namespace kelvara {

// Everything after the application object is made: the documents of the command line go to
// a Kelvara that already runs in this session, and this launch ends; otherwise the program
// starts with them and runs its event loop. Answers the process's exit status.
int launch(QApplication& application);

} // namespace kelvara
