/*
 * Saves the thread's floating-point control word, ORs in the flush bits and writes the saved word
 * back on destruction, choosing the register access at compile time.
 */
#include "engine/ScopedFlushToZero.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define KELM_FTZ_SSE 1
#elif defined(__aarch64__)
#define KELM_FTZ_ARM64 1
#endif

namespace
{
#if KELM_FTZ_SSE
constexpr unsigned int flushToZeroBit = 0x8000;
constexpr unsigned int denormalsAreZeroBit = 0x0040;
#elif KELM_FTZ_ARM64
// One bit is enough here, since FZ flushes both denormal inputs and results.
constexpr std::uint64_t flushToZeroBit = std::uint64_t (1) << 24;

std::uint64_t readFpcr() noexcept
{
    std::uint64_t value;
    asm volatile("mrs %0, fpcr"
                 : "=r"(value));
    return value;
}

void writeFpcr (std::uint64_t value) noexcept { asm volatile("msr fpcr, %0"
                                                             :
                                                             : "r"(value)); }
#endif
} // namespace

ScopedFlushToZero::ScopedFlushToZero() noexcept :
    previousMode (currentMode())
{
#if KELM_FTZ_SSE
    // ORing keeps the rounding mode and exception masks: 0x1F80 becomes 0x9FC0.
    _mm_setcsr ((unsigned int) previousMode | flushToZeroBit | denormalsAreZeroBit);
#elif KELM_FTZ_ARM64
    writeFpcr (previousMode | flushToZeroBit);
#endif
}

ScopedFlushToZero::~ScopedFlushToZero() noexcept
{
#if KELM_FTZ_SSE
    // Restores the whole word, so nested guards must end in reverse order.
    _mm_setcsr ((unsigned int) previousMode);
#elif KELM_FTZ_ARM64
    writeFpcr (previousMode);
#endif
}

std::uint64_t ScopedFlushToZero::currentMode() noexcept
{
#if KELM_FTZ_SSE
    return _mm_getcsr();
#elif KELM_FTZ_ARM64
    return readFpcr();
#else
    // With no known register, the constructor and destructor change nothing.
    return 0;
#endif
}
