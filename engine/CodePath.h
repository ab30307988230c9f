#pragma once

// The engine's hot loops exist in two compilations on x86-64: the baseline, for every x86-64
// processor (SSE2), and one for processors with AVX2, which encodes the same arithmetic in
// fewer instructions and runs the late lines of both channels in one vector. Both do the same
// IEEE operations in the same order (nothing fused: the AVX2 code is compiled without FMA),
// so they give the same output bit for bit. It uses no gather instructions: on processors
// where they are slow (AMD's Zen 3 among them) they cost more time than the loads they
// replace.
//
// An engine picks its path when it is prepared. Functions of the AVX2 path carry
// KELM_TARGET_AVX2 and are called only when the processor has AVX2; everything they inline
// from the shared headers is compiled into them, while the shared functions themselves stay
// baseline code.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define KELM_HAS_AVX2_PATH 1
#define KELM_TARGET_AVX2 __attribute__ ((target ("avx2")))
#define KELM_TARGET_AVX2_FLATTEN __attribute__ ((target ("avx2"), flatten))
#else
#define KELM_HAS_AVX2_PATH 0
#define KELM_TARGET_AVX2
#define KELM_TARGET_AVX2_FLATTEN
#endif

namespace kelm::simd
{
enum class CodePath
{
    baseline, // "x86-64"
    avx2 // "avx2"
};

// The path engines prepared from now on take: AVX2 where the processor has it and the path
// is built, unless restricted to the baseline.
CodePath selectedCodePath() noexcept;

// Whether this processor can run the AVX2 path (and it is built).
bool avx2PathAvailable() noexcept;

// Restricts engines prepared from now on to the baseline path, or lifts that. For tests and
// benchmarks that compare the two paths.
void restrictToBaseline (bool restrict) noexcept;

// "x86-64" or "avx2".
const char* nameOf (CodePath path) noexcept;
} // namespace kelm::simd
