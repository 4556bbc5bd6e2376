#pragma once

#include <QtGlobal>

#include <functional>

namespace kelvara {

// The memory the system could give the program now without swapping, in bytes: the kernel's
// MemAvailable, or less when the program's control group is held to less.
qint64 availableMemory();

// What the pictures the user opens may take in all, in the pool's 4-byte pixels, when they
// hold `held` pixels already: half of that and of what is available now, so that a decode's
// passing buffers and the other programs keep room. Read at each ask, as memory comes and
// goes with other programs.
qint64 pixelsForPictures(qint64 held = 0);

// Where the available memory is read from; tests give a machine of their own. An empty one
// restores the system's.
using MemorySource = std::function<qint64()>;
void setMemorySource(MemorySource source);

} // namespace kelvara
