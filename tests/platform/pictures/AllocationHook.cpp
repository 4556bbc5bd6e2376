/*
 * Replaces the C allocation functions of the test program with versions that record each request's
 * size before handing it to glibc's own allocator. Every request raises a shared largest-size mark
 * and adds to a running total. Any request above kRefusedBytes fails with ENOMEM, so tests can see
 * how code copes with a refused allocation. The functions at the end read and reset both counters
 * between checks.
 */
#include "tests/platform/pictures/AllocationHook.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <malloc.h>

#include <unistd.h>

// glibc's own allocator under its exported second names: the hook measures, then hands on.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> asked{0};

// Records the request; true when it is to be refused.
bool refused(std::size_t size)
{
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads seen, so the loop ends once the stored value is at
    // least size, even if another thread raised it meanwhile.
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // Refused requests are added to the total as well.
    asked.fetch_add(size, std::memory_order_relaxed);
    if (size <= kelvara::test::kRefusedBytes)
        return false;
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return refused(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    std::size_t total = 0;
    // An overflowing count × size is refused before it is recorded.
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return refused(total) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    // had is the block's usable size, which may be larger than what was first asked for.
    const std::size_t had = pointer ? malloc_usable_size(pointer) : 0;
    if (refused(size))
        return nullptr;
    // Only the growth is new memory.
    asked.fetch_sub(std::min(size, had), std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return refused(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    // The alignment must be a power of two and a multiple of sizeof(void*). Failure is reported
    // through the return value, not through errno.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void* valloc(std::size_t size)
{
    // valloc aligns to the page size and, like aligned_alloc, goes through memalign, so each
    // request is counted once.
    return memalign(std::size_t(::sysconf(_SC_PAGESIZE)), size);
}

} // extern "C"

namespace kelvara::test {

bool allocationHookInstalled()
{
    return true;
}

std::size_t largestAllocation()
{
    return largest.load();
}

void resetLargestAllocation()
{
    largest = 0;
}

std::size_t bytesAskedFor()
{
    return asked.load();
}

void resetBytesAskedFor()
{
    asked = 0;
}

} // namespace kelvara::test
