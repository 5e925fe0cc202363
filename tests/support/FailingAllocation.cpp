#include "tests/support/FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool Armed = false;
}

void FailNextAllocation()
{
    Armed = true;
}

bool AllocationFailurePending()
{
    return Armed;
}

void* operator new(std::size_t Size)
{
    if (Armed) {
        Armed = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(Size ? Size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* Block) noexcept
{
    std::free(Block);
}

void operator delete(void* Block, std::size_t) noexcept
{
    std::free(Block);
}
