#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define KELM_SIMD_SSE2 1
#else
 #define KELM_SIMD_SSE2 0
#endif

// Small fixed-width vectors for running independent recursions side by side: the late lines
// of the network, the two channels of a stereo chain, the two channels of a converter.
//
// Every lane does exactly what the scalar code does with one value: an IEEE add, subtract,
// multiply or divide in the lane's own precision, nothing fused (the build has
// -ffp-contract=off and no fast-math), nothing reordered. So a recursion run in a lane gives
// the same bits as the same recursion run on its own, and code may move between the two
// freely. What lanes cannot do bit for bit is an ordered sum across lanes: read the lanes out
// and add them in their order.
//
// Lanes<Sample, N>: N values of Sample. SSE2 is part of every x86-64 processor; elsewhere a
// plain array stands in with the same results. The specialisations:
//   Lanes<float, 4>, Lanes<double, 2>: one SSE register;
//   Lanes<double, 4>: two registers, so code written for four float lanes builds for double;
//   Lanes<float, 2>: the low half of one register (the upper lanes hold zeros), so a stereo
//   chain written once runs in one register in either build.
namespace kelm::simd
{
template <typename Sample, int N>
struct Lanes;

#if KELM_SIMD_SSE2

template <>
struct Lanes<float, 4>
{
    static constexpr int size = 4;
    __m128 v;

    static Lanes broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Lanes make (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    static Lanes load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    friend Lanes operator- (Lanes a) noexcept { return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) }; }

    // std::max (a, b) lane by lane, with its answer for equal values and NaN: a unless a < b.
    friend Lanes maxLikeStd (Lanes a, Lanes b) noexcept { return { _mm_max_ps (b.v, a.v) }; }

    float operator[] (int i) const noexcept
    {
        alignas (16) float x[4];
        _mm_store_ps (x, v);
        return x[i];
    }

    // Lanes below count (0 to 4) from a, the others from b, bits unchanged.
    static Lanes takeFirst (int count, Lanes a, Lanes b) noexcept
    {
        const auto m = _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (count)));
        return { _mm_or_ps (_mm_and_ps (m, a.v), _mm_andnot_ps (m, b.v)) };
    }
};

template <>
struct Lanes<double, 2>
{
    static constexpr int size = 2;
    __m128d v;

    static Lanes broadcast (double x) noexcept { return { _mm_set1_pd (x) }; }
    static Lanes make (double a, double b) noexcept { return { _mm_setr_pd (a, b) }; }
    static Lanes load (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
    void store (double* p) const noexcept { _mm_storeu_pd (p, v); }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
    friend Lanes operator- (Lanes a) noexcept { return { _mm_xor_pd (a.v, _mm_set1_pd (-0.0)) }; }
    friend Lanes maxLikeStd (Lanes a, Lanes b) noexcept { return { _mm_max_pd (b.v, a.v) }; }

    double operator[] (int i) const noexcept { return i == 0 ? _mm_cvtsd_f64 (v) : _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    // p must be 16-byte aligned; the load can then be an operand of the arithmetic itself.
    static Lanes loadAligned (const double* p) noexcept { return { _mm_load_pd (p) }; }

    // Lanes below count (0 to 2) from a, the others from b, bits unchanged.
    static Lanes takeFirst (int count, Lanes a, Lanes b) noexcept
    {
        const auto m = _mm_castsi128_pd (_mm_cmplt_epi32 (_mm_setr_epi32 (0, 0, 1, 1), _mm_set1_epi32 (count)));
        return { _mm_or_pd (_mm_and_pd (m, a.v), _mm_andnot_pd (m, b.v)) };
    }

    // The two lanes exchanged: the other channel of a stereo pair.
    Lanes swapped() const noexcept { return { _mm_shuffle_pd (v, v, 1) }; }

    // make (*a, *b) and broadcast (*p) straight from memory.
    static Lanes gather (const double* a, const double* b) noexcept { return { _mm_loadh_pd (_mm_load_sd (a), b) }; }
    static Lanes loadBroadcast (const double* p) noexcept { return { _mm_load1_pd (p) }; }

    // Each lane truncated like static_cast<std::int32_t> into whole[0] and whole[1]; returns
    // those integers converted back like static_cast<double>.
    Lanes truncate (std::int32_t* whole) const noexcept
    {
        const auto i = _mm_cvttpd_epi32 (v);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (whole), i);
        return { _mm_cvtepi32_pd (i) };
    }

    // A pair kept in a 16-byte aligned row of paddedSize values (for double the pair itself),
    // so the arithmetic can take it straight from memory.
    static constexpr int paddedSize = 2;
    static Lanes loadPadded (const double* p) noexcept { return { _mm_load_pd (p) }; }
};

template <>
struct Lanes<float, 2>
{
    static constexpr int size = 2;
    __m128 v; // lanes 2 and 3 stay zero

    static Lanes broadcast (float x) noexcept { return { _mm_setr_ps (x, x, 0.0f, 0.0f) }; }
    static Lanes make (float a, float b) noexcept { return { _mm_setr_ps (a, b, 0.0f, 0.0f) }; }
    // Through the 64-bit integer moves: GCC's _mm_load_sd and _mm_store_sd dereference a
    // double pointer, which may not alias float storage, so the optimiser could reorder them
    // against the float reads and writes around them.
    static Lanes load (const float* p) noexcept { return { _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))) }; }
    void store (float* p) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept
    {
        // The unused lanes divide by one, so they cannot raise a division-by-zero flag.
        return { _mm_div_ps (a.v, _mm_movelh_ps (b.v, _mm_set1_ps (1.0f))) };
    }
    friend Lanes operator- (Lanes a) noexcept { return { _mm_xor_ps (a.v, _mm_setr_ps (-0.0f, -0.0f, 0.0f, 0.0f)) }; }
    friend Lanes maxLikeStd (Lanes a, Lanes b) noexcept { return { _mm_max_ps (b.v, a.v) }; }

    float operator[] (int i) const noexcept { return i == 0 ? _mm_cvtss_f32 (v) : _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }

    // Lanes below count (0 to 2) from a, the others from b, bits unchanged.
    static Lanes takeFirst (int count, Lanes a, Lanes b) noexcept
    {
        const auto m = _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (count)));
        return { _mm_or_ps (_mm_and_ps (m, a.v), _mm_andnot_ps (m, b.v)) };
    }

    // The two lanes exchanged (the upper lanes stay zero): the other channel of a stereo pair.
    Lanes swapped() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 0, 1)) }; }

    // make (*a, *b) and broadcast (*p) straight from memory; the scalar loads already clear
    // the upper lanes, which saves the clearing make and broadcast need for register values.
    static Lanes gather (const float* a, const float* b) noexcept { return { _mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b)) }; }
    static Lanes loadBroadcast (const float* p) noexcept
    {
        const auto x = _mm_load_ss (p);
        return { _mm_unpacklo_ps (x, x) };
    }

    // Each lane truncated like static_cast<std::int32_t> into whole[0] and whole[1]; returns
    // those integers converted back like static_cast<float> (the upper lanes stay zero).
    Lanes truncate (std::int32_t* whole) const noexcept
    {
        const auto i = _mm_cvttps_epi32 (v);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (whole), i);
        return { _mm_cvtepi32_ps (i) };
    }

    // A pair kept in a 16-byte aligned row of four floats whose last two are zero, so the
    // arithmetic can take it straight from memory and the upper lanes stay zero.
    static constexpr int paddedSize = 4;
    static Lanes loadPadded (const float* p) noexcept { return { _mm_load_ps (p) }; }
};

template <>
struct Lanes<double, 4>
{
    static constexpr int size = 4;
    Lanes<double, 2> lo, hi;

    static Lanes broadcast (double x) noexcept { return { Lanes<double, 2>::broadcast (x), Lanes<double, 2>::broadcast (x) }; }
    static Lanes make (double a, double b, double c, double d) noexcept { return { Lanes<double, 2>::make (a, b), Lanes<double, 2>::make (c, d) }; }
    static Lanes load (const double* p) noexcept { return { Lanes<double, 2>::load (p), Lanes<double, 2>::load (p + 2) }; }
    void store (double* p) const noexcept
    {
        lo.store (p);
        hi.store (p + 2);
    }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return { a.lo / b.lo, a.hi / b.hi }; }
    friend Lanes operator- (Lanes a) noexcept { return { -a.lo, -a.hi }; }
    friend Lanes maxLikeStd (Lanes a, Lanes b) noexcept { return { maxLikeStd (a.lo, b.lo), maxLikeStd (a.hi, b.hi) }; }

    double operator[] (int i) const noexcept { return i < 2 ? lo[i] : hi[i - 2]; }

    // Lanes below count (0 to 4) from a, the others from b, bits unchanged.
    static Lanes takeFirst (int count, Lanes a, Lanes b) noexcept
    {
        return { Lanes<double, 2>::takeFirst (count, a.lo, b.lo), Lanes<double, 2>::takeFirst (count - 2, a.hi, b.hi) };
    }
};

#else

// The portable stand-in: the same operations on a plain array.
template <typename Sample, int N>
struct Lanes
{
    static constexpr int size = N;
    Sample x[N];

    static Lanes broadcast (Sample s) noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
            r.x[i] = s;
        return r;
    }

    template <typename... Values>
    static Lanes make (Values... values) noexcept
    {
        static_assert (sizeof...(Values) == N, "one value per lane");
        return { { static_cast<Sample> (values)... } };
    }

    static Lanes load (const Sample* p) noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
            r.x[i] = p[i];
        return r;
    }

    void store (Sample* p) const noexcept
    {
        for (int i = 0; i < N; ++i)
            p[i] = x[i];
    }

    template <typename Op>
    static Lanes apply (Lanes a, Lanes b, Op op) noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
            r.x[i] = op (a.x[i], b.x[i]);
        return r;
    }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return apply (a, b, [] (Sample p, Sample q) { return p + q; }); }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return apply (a, b, [] (Sample p, Sample q) { return p - q; }); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return apply (a, b, [] (Sample p, Sample q) { return p * q; }); }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return apply (a, b, [] (Sample p, Sample q) { return p / q; }); }
    friend Lanes operator- (Lanes a) noexcept { return apply (a, a, [] (Sample p, Sample) { return -p; }); }
    friend Lanes maxLikeStd (Lanes a, Lanes b) noexcept { return apply (a, b, [] (Sample p, Sample q) { return p < q ? q : p; }); }

    Sample operator[] (int i) const noexcept { return x[i]; }

    static Lanes loadAligned (const Sample* p) noexcept { return load (p); }

    // Lanes below count from a, the others from b.
    static Lanes takeFirst (int count, Lanes a, Lanes b) noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
            r.x[i] = i < count ? a.x[i] : b.x[i];
        return r;
    }

    // The lanes in reverse order; for a stereo pair, the other channel.
    Lanes swapped() const noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
            r.x[i] = x[N - 1 - i];
        return r;
    }

    static Lanes gather (const Sample* a, const Sample* b) noexcept
    {
        static_assert (N == 2, "a pair");
        return { { *a, *b } };
    }

    static Lanes loadBroadcast (const Sample* p) noexcept { return broadcast (*p); }

    Lanes truncate (std::int32_t* whole) const noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
        {
            whole[i] = static_cast<std::int32_t> (x[i]);
            r.x[i] = static_cast<Sample> (whole[i]);
        }
        return r;
    }

    static constexpr int paddedSize = N;
    static Lanes loadPadded (const Sample* p) noexcept { return load (p); }
};

#endif

// Four lanes of the sample type, and the two lanes of a stereo pair, in either build.
template <typename Sample>
using Quad = Lanes<Sample, 4>;

template <typename Sample>
using Pair = Lanes<Sample, 2>;
} // namespace kelm::simd
