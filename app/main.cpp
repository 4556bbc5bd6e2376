// What a user starts. With a Kelvara already running in the session it hands the documents
// over and ends, having loaded no more than libdbus: Qt and the program's own libraries
// (widgets, codecs, raw, metadata, cameras) take most of a launch to load and relocate.
// Otherwise it becomes the program, which lives in its own executable beside this one.
#include "app/HandOver.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Qt aborts with a long message when it finds no display; say it in one line instead.
bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The program beside this executable, found through the executable itself, so a launch by
// a relative name or through a link finds it too.
std::string programPath()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return KELVARA_PROGRAM;
    const std::string path(self, std::size_t(length));
    return path.substr(0, path.rfind('/') + 1) + KELVARA_PROGRAM;
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fputs("kelvara: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 1;
    }
    if (const auto status = kelvara::handOver(argc, argv))
        return *status;
    // The same process goes on as the program, with the same arguments.
    const std::string program = programPath();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "kelvara: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}
