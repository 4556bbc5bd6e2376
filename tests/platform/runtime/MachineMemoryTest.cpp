/*
 * Lays out a fake machine in a temporary folder: a control group list, the mounted group
 * hierarchies and a meminfo file. availableMemoryIn, pointed there through MemoryFiles, must
 * return the least of MemAvailable and the room each limit on the program's group or its ancestors
 * leaves. Each layout states its expected room, and results are compared in whole megabytes.
 */
#include "platform/runtime/MachineMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kelvara;

namespace {

constexpr qint64 MB = 1024 * 1024;

// A machine laid out in a folder: the program's control group list, the mounted hierarchies
// and the kernel's memory figures, each file with its text.
struct Layout {
    const char* what;
    const char* cgroupList;
    std::vector<std::pair<const char*, QByteArray>> files; // below the mount folder
    qint64 memAvailable;
    qint64 expected;
};

QByteArray bytes(qint64 value)
{
    return QByteArray::number(value) + '\n';
}

// A memory.stat body whose key line carries the page cache figure under test, surrounded by
// unrelated lines the reader must skip.
QByteArray stat(const char* key, qint64 value)
{
    return QByteArray("anon 1000\nfile 2000\n") + key + ' ' + QByteArray::number(value) + "\nactive_file 0\n";
}

// MemAvailable is written in kB, so 8000 MB becomes 8192000 kB; the group files are written
// relative to the fake mount folder.
MemoryFiles laidOut(const QTemporaryDir& dir, const Layout& layout)
{
    MemoryFiles files;
    files.cgroupList = dir.filePath(QStringLiteral("cgroup"));
    files.cgroupRoot = dir.filePath(QStringLiteral("fs"));
    files.meminfo = dir.filePath(QStringLiteral("meminfo"));
    const auto write = [](const QString& path, const QByteArray& text) {
        // Creates the nested group folders a file needs before opening it.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(text);
    };
    write(files.cgroupList, layout.cgroupList);
    write(files.meminfo, "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:   "
                             + QByteArray::number(layout.memAvailable / 1024) + " kB\nBuffers:   100 kB\n");
    for (const auto& [path, text] : layout.files)
        write(files.cgroupRoot + QLatin1Char('/') + QLatin1String(path), text);
    return files;
}

} // namespace

// The room the program has is the least of MemAvailable and what every memory limit over it
// leaves: its own group's and its parents', in either version of control groups.
TEST(MachineMemory, TheSmallestRoomUnderAnyLimitOverTheProgramWins)
{
    // The v2 cases: own group 1000 − 400 = 600; parent at 1500 − 1200 = 300 beats own 3500; mount
    // root as group 2000 − 1500 = 500; 1000 − 990 plus 700 inactive_file = 710; 4000 − 100 = 3900
    // loses to MemAvailable 700; 1000 − 1100 falls below zero and gives 0.
    const char* v2 = "0::/user.slice/user-1000.slice/app.scope\n";
    // The v1 cases read the group path from the memory line: 1536 − 1100 + 100 inactive = 536;
    // parent 1024 − 800 = 224 under an app limit near the 64-bit maximum. The hybrid case's
    // unified and systemd folders hold no memory limit, leaving 1536 − 1236 = 300 from the memory
    // hierarchy.
    const char* v1 = "12:pids:/user.slice\n5:cpu,cpuacct:/user.slice\n4:memory:/user.slice/app\n"
                     "1:name=systemd:/user.slice/app.scope\n";
    const Layout layouts[] = {
        {"v2, the program's own group", v2,
         {{"user.slice/user-1000.slice/app.scope/memory.max", bytes(1000 * MB)},
          {"user.slice/user-1000.slice/app.scope/memory.current", bytes(400 * MB)},
          {"user.slice/user-1000.slice/memory.max", "max\n"},
          {"user.slice/user-1000.slice/memory.current", bytes(3000 * MB)}},
         8000 * MB, 600 * MB},
        {"v2, a parent's limit below the group's own", v2,
         {{"user.slice/user-1000.slice/app.scope/memory.max", bytes(4000 * MB)},
          {"user.slice/user-1000.slice/app.scope/memory.current", bytes(500 * MB)},
          {"user.slice/user-1000.slice/memory.max", "max\n"},
          {"user.slice/user-1000.slice/memory.current", bytes(900 * MB)},
          {"user.slice/memory.max", bytes(1500 * MB)},
          {"user.slice/memory.current", bytes(1200 * MB)}},
         8000 * MB, 300 * MB},
        {"v2 in a container whose mount is its own group", "0::/system.slice/box.scope\n",
         {{"memory.max", bytes(2000 * MB)}, {"memory.current", bytes(1500 * MB)}}, 8000 * MB, 500 * MB},
        {"v2, the page cache a group may drop is room", v2,
         {{"user.slice/user-1000.slice/app.scope/memory.max", bytes(1000 * MB)},
          {"user.slice/user-1000.slice/app.scope/memory.current", bytes(990 * MB)},
          {"user.slice/user-1000.slice/app.scope/memory.stat", stat("inactive_file", 700 * MB)}},
         8000 * MB, 710 * MB},
        {"v1, the program's group", v1,
         {{"memory/user.slice/app/memory.limit_in_bytes", bytes(1536 * MB)},
          {"memory/user.slice/app/memory.usage_in_bytes", bytes(1100 * MB)},
          {"memory/user.slice/app/memory.stat", stat("total_inactive_file", 100 * MB)},
          {"memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/memory.usage_in_bytes", bytes(6000 * MB)}},
         8000 * MB, 536 * MB},
        {"v1, a parent's limit", v1,
         {{"memory/user.slice/app/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/user.slice/app/memory.usage_in_bytes", bytes(100 * MB)},
          {"memory/user.slice/memory.limit_in_bytes", bytes(1024 * MB)},
          {"memory/user.slice/memory.usage_in_bytes", bytes(800 * MB)}},
         8000 * MB, 224 * MB},
        {"no limit anywhere: MemAvailable", "0::/user.slice/user-1000.slice/app.scope\n4:memory:/user.slice/app\n",
         {{"user.slice/user-1000.slice/app.scope/memory.max", "max\n"},
          {"user.slice/user-1000.slice/app.scope/memory.current", bytes(400 * MB)},
          {"memory/user.slice/app/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/user.slice/app/memory.usage_in_bytes", bytes(100 * MB)}},
         3000 * MB, 3000 * MB},
        {"limits with more room than MemAvailable", v2,
         {{"user.slice/user-1000.slice/app.scope/memory.max", bytes(4000 * MB)},
          {"user.slice/user-1000.slice/app.scope/memory.current", bytes(100 * MB)}},
         700 * MB, 700 * MB},
        {"hybrid: v2 beside v1, the limit on v1's memory hierarchy",
         "0::/user.slice/app.scope\n4:memory:/user.slice/app.scope\n1:name=systemd:/user.slice/app.scope\n",
         {{"unified/user.slice/app.scope/cgroup.procs", "42\n"},
          {"unified/user.slice/app.scope/memory.pressure", "some avg10=0.00\n"},
          {"systemd/user.slice/app.scope/cgroup.procs", "42\n"},
          {"memory/user.slice/app.scope/memory.limit_in_bytes", bytes(1536 * MB)},
          {"memory/user.slice/app.scope/memory.usage_in_bytes", bytes(1236 * MB)}},
         8000 * MB, 300 * MB},
        {"a group using more than its limit has no room", v2,
         {{"user.slice/user-1000.slice/app.scope/memory.max", bytes(1000 * MB)},
          {"user.slice/user-1000.slice/app.scope/memory.current", bytes(1100 * MB)}},
         8000 * MB, 0},
    };
    for (const Layout& layout : layouts) {
        // Names the layout in any failure below.
        SCOPED_TRACE(layout.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Dividing both sides by MB compares whole megabytes, so rounding in the kB meminfo figure
        // does not matter.
        EXPECT_EQ(availableMemoryIn(laidOut(dir, layout)) / MB, layout.expected / MB);
    }
}
