#pragma once

#include "platform/runtime/HandOverCall.h"

#include <optional>

namespace kelvara {

// Before anything of the program is loaded: when a Kelvara already runs in this session, the
// documents of the command line are handed to it without opening the display (that alone
// takes a good part of a launch), and the answer is this launch's exit status. Answers
// nothing when no Kelvara runs, or when the command line holds options: the launch goes on
// with the program itself.
std::optional<int> handOver(int argc, char** argv);

// The message and exit status of a launch whose documents the running program did not take.
int notAnswered();
// A launch's exit status once it has handed its documents over (or tried to).
int statusOf(HandOverOutcome outcome);

} // namespace kelvara
