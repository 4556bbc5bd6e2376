#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace kelvara {

// Where the memory the program may take is read from: its control groups as the kernel lists
// them, the folder the control group hierarchies are mounted in, and the kernel's memory
// figures. Tests lay out a machine of their own in a folder.
struct MemoryFiles {
    QString cgroupList = QStringLiteral("/proc/self/cgroup");
    QString cgroupRoot = QStringLiteral("/sys/fs/cgroup");
    QString meminfo = QStringLiteral("/proc/meminfo");
};

// The memory the program could take now without swapping or being killed, in bytes: the
// kernel's MemAvailable, or less when a memory limit on the program's control group or on
// any group above it (cgroup v2 or v1) leaves less room.
qint64 availableMemoryIn(const MemoryFiles& files);

// availableMemoryIn() of this machine.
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
