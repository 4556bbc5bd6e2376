#pragma once

#include <functional>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

// A writer killed at a moment the test chooses, not at a moment a timer happens to hit: the
// work runs in a forked child, which calls stopForKill() where it is to die; the child then
// tells the parent through a pipe and waits, and the parent kills it with SIGKILL.
namespace kelvara::test {

inline int& killPipe()
{
    static int fd = -1;
    return fd;
}

// Called in the child: never returns. Outside a child it ends the test run at once rather
// than wait for ever.
[[noreturn]] inline void stopForKill()
{
    if (killPipe() < 0)
        std::abort();
    const char reached = 1;
    [[maybe_unused]] const ssize_t told = ::write(killPipe(), &reached, 1);
    for (;;)
        ::pause();
}

// Runs `work` in a child and kills it where it stops; answers false when the child ended
// without stopping (the moment never came) or could not be made.
inline bool killedWhereItStops(const std::function<void()>& work)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(ends[0]);
        killPipe() = ends[1];
        work();
        ::_exit(0);
    }
    ::close(ends[1]);
    char reached = 0;
    const bool stopped = ::read(ends[0], &reached, 1) == 1;
    ::close(ends[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return stopped;
}

} // namespace kelvara::test
