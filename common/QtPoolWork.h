#pragma once

#include <functional>

namespace kelvara {

// Runs `work` on one of the threads of Qt's global pool and waits for it there. Qt spreads a
// big QImage::scaled or convertToFormat over that pool unless it is called from one of its
// threads, and the window's paints split their own work over the same pool and wait for it:
// a 108 MP picture scaled on any other worker held every paint, and so the window, for a
// second or more. Called from a worker that scales or converts big pictures; what `work`
// throws is thrown here.
void runInQtsPool(const std::function<void()>& work);

// Called on the pool's thread just before each work runs there; tests watch or hold it there
// (none: nothing is called).
void setQtsPoolWorkWatcher(std::function<void()> watcher);

} // namespace kelvara
