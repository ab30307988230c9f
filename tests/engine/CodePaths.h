#pragma once

#include "engine/CodePath.h"

#include <vector>

// The code paths this processor runs: the baseline always, AVX2 where it can. Tests of the
// engine's parts run each of them against the same expectations.
inline std::vector<kelm::simd::CodePath> runnableCodePaths()
{
    std::vector<kelm::simd::CodePath> paths { kelm::simd::CodePath::baseline };
    if (kelm::simd::avx2PathAvailable())
        paths.push_back (kelm::simd::CodePath::avx2);
    return paths;
}
