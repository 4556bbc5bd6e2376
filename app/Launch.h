#pragma once

#include <optional>

class QApplication;

namespace kelvara {

// Before the application object is made: when a Kelvara already runs in this session, the
// documents of the command line are handed to it without opening the display (that alone
// takes a good part of a launch), and the answer is this launch's exit status. Answers
// nothing when no Kelvara runs, or when the command line holds options: the launch goes on
// with `launch`.
std::optional<int> handOver(int argc, char** argv);

// Everything after the application object is made: the documents of the command line go to
// a Kelvara that already runs in this session, and this launch ends; otherwise the program
// starts with them and runs its event loop. Answers the process's exit status.
int launch(QApplication& application);

} // namespace kelvara
