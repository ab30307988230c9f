/*
 * Replaces the global operators new and delete for the whole executable with versions built on
 * malloc and posix_memalign, so that a test can see how often its thread allocates. Each operator
 * new first calls noteAllocation, which raises a thread-local tally while that thread is armed,
 * and then takes the block. An AllocationCounter arms its thread and starts the tally at zero, and
 * its destructor puts the earlier state back. Counters on one thread therefore have to end in the
 * reverse order of their construction, as nested scopes do.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-local values with constant initialisation, so that the operators below can
// touch them at any time, even while a thread starts or ends.
thread_local bool armed = false;
thread_local std::int64_t allocations = 0;

void noteAllocation() noexcept
{
    // Counts the request, whether or not it succeeds. It runs once before the retry loop, so
    // retries add nothing.
    if (armed)
        ++allocations;
}

void* allocate (std::size_t size) noexcept
{
    // malloc (0) may return null, which the callers would take for a failure, so an empty request
    // asks for one byte.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    auto align = static_cast<std::size_t> (alignment);
    // posix_memalign rejects alignments below the size of a pointer: with 8-byte pointers, 4
    // becomes 8.
    if (align < sizeof (void*))
        align = sizeof (void*);

    void* p = nullptr;
    // Failure is reported by the return value, so p is used only when that is zero.
    return posix_memalign (&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

// Retries as long as a new handler is installed, since the handler may have freed memory. The loop
// ends with a block, with whatever the handler throws, or with bad_alloc once no handler is left.
template <typename Allocate>
void* allocateOrThrow (Allocate&& allocateOnce)
{
    for (;;)
    {
        if (auto* p = allocateOnce())
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
} // namespace

AllocationCounter::AllocationCounter() noexcept :
    wasArmed (armed),
    countBefore (allocations)
{
    // The initialisers have already saved the old state, so it can be overwritten here.
    armed = true;
    allocations = 0;
}

AllocationCounter::~AllocationCounter() noexcept
{
    // Hands the inner tally on to the outer counter: 2 allocations before this counter and 3
    // during it leave 5.
    allocations += countBefore;
    armed = wasArmed;
}

std::int64_t AllocationCounter::count() const noexcept
{
    return allocations;
}

//==============================================================================
void* operator new (std::size_t size)
{
    noteAllocation();
    return allocateOrThrow ([size]
                            { return allocate (size); });
}

void* operator new[] (std::size_t size)
{
    noteAllocation();
    return allocateOrThrow ([size]
                            { return allocate (size); });
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return allocate (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return allocate (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    return allocateOrThrow ([size, alignment]
                            { return allocateAligned (size, alignment); });
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    return allocateOrThrow ([size, alignment]
                            { return allocateAligned (size, alignment); });
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return allocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return allocateAligned (size, alignment);
}

// Every block above comes from malloc or posix_memalign, so free releases all of them.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
