/*
 * Replaces the program's global operator new and delete so that a running total of requested bytes
 * can be read at any moment. The new forms reach allocate, some by way of allocateOrThrow, and it
 * adds the size to a shared atomic counter; the delete forms reach release, which subtracts the
 * same size. heldBytes reads the counter, so a caller compares two readings.
 */
#include "bench/HeldBytes.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Each block carries its size in a header in front of it, so operator delete knows how much
// it takes back whichever form of delete the caller uses. The header is as large as the
// alignment asked for, which keeps the block aligned.
namespace
{
// Counts the bytes callers asked for, without headers or rounding. Relaxed order is enough, as no
// other data is published through the counter.
std::atomic<std::int64_t> held { 0 };

void* allocate (std::size_t size, std::size_t alignment) noexcept
{
    alignment = alignment < alignof (std::max_align_t) ? alignof (std::max_align_t) : alignment;
    // aligned_alloc takes a multiple of the alignment, so header plus size is rounded up: 100
    // bytes at 16 give 131 / 16 * 16 = 128. A size of 0 still gives 16, so it too gets a non-null
    // block.
    const auto total = ((size + alignment + alignment - 1) / alignment) * alignment;
    auto* base = static_cast<unsigned char*> (std::aligned_alloc (alignment, total));

    if (base == nullptr)
        return nullptr;

    auto* block = base + alignment;
    // Both values sit directly below the block, so the header must be at least two size_t long.
    reinterpret_cast<std::size_t*> (block)[-1] = size;
    reinterpret_cast<std::size_t*> (block)[-2] = alignment;
    held.fetch_add (static_cast<std::int64_t> (size), std::memory_order_relaxed);
    return block;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;

    auto* block = static_cast<unsigned char*> (p);
    const auto size = reinterpret_cast<std::size_t*> (block)[-1];
    const auto alignment = reinterpret_cast<std::size_t*> (block)[-2];
    held.fetch_sub (static_cast<std::int64_t> (size), std::memory_order_relaxed);
    // The stored alignment is also the distance back to the pointer aligned_alloc returned. Both
    // values are read before this, since free gives up the header too.
    std::free (block - alignment);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (auto* p = allocate (size, alignment))
        return p;

    throw std::bad_alloc();
}
} // namespace

std::int64_t heldBytes() noexcept
{
    return held.load (std::memory_order_relaxed);
}

// An alignment of 0 is raised to that of max_align_t in allocate.
void* operator new (std::size_t size) { return allocateOrThrow (size, 0); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size, 0); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, static_cast<std::size_t> (a)); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
