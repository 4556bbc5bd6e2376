#pragma once

#include <functional>

namespace kelvara {

// What reaches the application's unhandled-failure step.
enum class FailureKind { OutOfMemory, NilObject };

using UnhandledFailureHandler = std::function<void(FailureKind)>;

// Installs the step that reports failures no handler caught; answers the previous one.
UnhandledFailureHandler setUnhandledFailureHandler(UnhandledFailureHandler handler);

// Runs fn so that no exception leaves it: out-of-memory and nil-object failures go to the
// unhandled-failure step (on the GUI thread, also when fn ran on another thread), anything
// else is logged in one line on stderr. The forced unwind
// of a cancelled coroutine passes through untouched. `where` names the caller in the log.
void guarded(const char* where, const std::function<void()>& fn);

// For catch(...) blocks outside guarded(): rethrows when the exception is a coroutine's
// forced unwind, otherwise reports it as guarded() would.
void reportCurrentException(const char* where);

// For catch(...) blocks that handle every failure themselves: rethrows the forced unwind of
// a cancelled coroutine, which must pass; returns for anything else.
void rethrowIfUnwinding();

} // namespace kelvara
