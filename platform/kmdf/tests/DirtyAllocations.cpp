// Every allocation through operator new in this test program starts filled with 0x01 bytes, so that a
// field the stand-in forgets to initialise reads as a non-zero value (a dispatcher object's signal state
// as signalled) rather than as whatever the allocator happens to hand out.
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
void* DirtyAllocation(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (void* memory = std::malloc(size))
        return std::memset(memory, 0x01, size);
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return DirtyAllocation(size);
}
void* operator new[](std::size_t size)
{
    return DirtyAllocation(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
