#include "tests/platform/pictures/AllocationHook.h"

// A sanitizer build keeps its own allocator: its max_allocation_size_mb option, set where the
// tests run, ends the test at a request past the bound instead.
namespace kelvara::test {

bool allocationHookInstalled()
{
    return false;
}

std::size_t largestAllocation()
{
    return 0;
}

void resetLargestAllocation()
{
}

} // namespace kelvara::test
