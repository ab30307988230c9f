#include "engine/CodePath.h"

#include <atomic>

namespace kelm::simd
{
namespace
{
std::atomic<bool> baselineOnly { false };
}

bool avx2PathAvailable() noexcept
{
#if KELM_HAS_AVX2_PATH
    // The processor model is normally read by a constructor of the runtime; reading it
    // here too makes the answer right however early the first engine is prepared.
    static const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

CodePath selectedCodePath() noexcept
{
    return avx2PathAvailable() && ! baselineOnly.load (std::memory_order_relaxed) ? CodePath::avx2 : CodePath::baseline;
}

void restrictToBaseline (bool restrict) noexcept
{
    baselineOnly.store (restrict, std::memory_order_relaxed);
}

const char* nameOf (CodePath path) noexcept
{
    return path == CodePath::avx2 ? "avx2" : "x86-64";
}
} // namespace kelm::simd
