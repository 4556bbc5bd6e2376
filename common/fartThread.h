#pragma once

#include "platform/runtime/CoThread.h"

namespace kelvara {

// The base of the program's long jobs: a cooperative thread with four counters the job
// keeps for itself. Nothing here reads or resets them; they survive from one run to the next.
class fartThread : public CoThread {
    Q_OBJECT
public:
    using CoThread::CoThread;

    int antalF = 0;  // items in the run
    int current = 0; // items handled so far
    int pixx = 0;    // pictures added so far
    bool stoppas = false;
};

} // namespace kelvara
