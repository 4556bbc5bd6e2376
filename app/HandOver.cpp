#include "app/HandOver.h"

#include "platform/runtime/HandOverCall.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelvara {

namespace {

std::string workingFolder()
{
    std::vector<char> folder(4096);
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE)
            return "/";
        folder.resize(folder.size() * 2);
    }
    return folder.data();
}

} // namespace

int notAnswered()
{
    // A second program would show its own windows and write the same settings file. The
    // request stays queued on the bus, so a busy program still takes it once it is free.
    std::fputs("kelvara: the running Kelvara gave no answer in the 25 seconds D-Bus waits for one; if it is "
               "busy, it opens the documents once it is free\n",
               stderr);
    return 1;
}

int statusOf(HandOverOutcome outcome)
{
    return outcome == HandOverOutcome::Taken ? 0 : notAnswered();
}

std::optional<int> handOver(int argc, char** argv)
{
    // Options ("-platform xcb", "-style fusion") are the toolkit's, and only the application
    // object knows which of them take a value; such a launch hands over later, after it has
    // taken its options away.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            return std::nullopt;
        arguments.push_back(argv[i]);
    }
    const HandOverOutcome outcome = handOverTo(kServiceName, commandLineDocuments(arguments, workingFolder()));
    if (outcome == HandOverOutcome::NoOwner)
        return std::nullopt;
    return statusOf(outcome);
}

} // namespace kelvara
