#pragma once

#include <cstddef>

namespace kelvara::test {

// The allocation hook of the memory tests: every malloc, calloc, realloc and aligned
// allocation of the process (Qt's, libjpeg's, libtiff's... included) is measured, and one past
// kRefusedBytes is refused as the kernel would refuse it, so a test that fails does not take
// the machine's memory. Absent from a sanitizer build, whose allocator stands in its place.
inline constexpr std::size_t kRefusedBytes = std::size_t(512) << 20;

// True when the hook is in place.
bool allocationHookInstalled();
// The largest single request since the last reset.
std::size_t largestAllocation();
void resetLargestAllocation();
// The bytes asked for since the last reset: every request whole, and what a realloc grows by.
std::size_t bytesAskedFor();
void resetBytesAskedFor();

} // namespace kelvara::test
