#pragma once

#include <cstdint>

// Sets flush-to-zero and denormals-are-zero on the calling thread for the guard's lifetime
// and restores the previous mode afterwards, so decaying tails never reach denormals.
class ScopedFlushToZero
{
public:
    ScopedFlushToZero() noexcept;
    ~ScopedFlushToZero() noexcept;

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

    // The thread's current control word (MXCSR on x86-64, FPCR on AArch64; 0 elsewhere).
    static std::uint64_t currentMode() noexcept;

private:
    std::uint64_t previousMode;
};
