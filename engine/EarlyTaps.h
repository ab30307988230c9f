#pragma once

#include "engine/CodePath.h"
#include "engine/SimdLanes.h"
#include "engine/TapSources.h"

#include <algorithm>
#include <cstdint>

#if KELM_HAS_AVX2_PATH
#include <immintrin.h>
#endif

// The early reflections: up to 42 taps read from the tap-source lines (stage 0 the predelayed
// input, stage s the output of input diffuser stage s) and summed into the two channels.
//
// The table is kept flat, one array per field, because the sum runs over every tap on every
// sample; a tap reads as the record EarlyTap through operator[]. Each tap adds v * gainL to
// the left sum and v * gainR to the right sum, in tap order, so one (left, right) pair
// accumulates both ordered sums.
//
// The sources share one ring size but not their write positions: a source whose input
// diffuser stage is off is not written and falls behind. No tap reads such a source, and the
// sources that are written advance together, so while a configuration holds each tap's read
// position is a fixed distance from source 0's write position. followSources takes those
// distances; every sample then finds all its read positions with one vector pass before the
// ordered sum. A mono tap reads the sources' ring of the mean of the predelayed channels, so
// every tap is one load.
template <typename Sample>
class EarlyTaps final
{
public:
    using Pair = kelm::simd::Pair<Sample>;

    static constexpr int maxTaps = 42;
    static constexpr int numSources = TapSources<Sample>::numSources;

    struct EarlyTap
    {
        std::int32_t stage = 0; // 0: the predelayed input; s: output of input diffuser stage s
        std::int32_t channel = 0;
        std::int32_t delay = 0; // samples
        bool monoSum = false; // reads the mean of both predelayed channels instead
        Sample gainL = 0;
        Sample gainR = 0;
    };

    std::int32_t count() const noexcept { return tapCount; }

    // Takes the first n taps as set; call it after setting them, then followSources.
    void setCount (std::int32_t n) noexcept { tapCount = n; }

    void set (int i, const EarlyTap& tap) noexcept
    {
        stage[i] = tap.stage;
        channel[i] = tap.channel;
        delay[i] = tap.delay;
        monoSum[i] = tap.monoSum;
        gains[row * i] = tap.gainL;
        gains[row * i + 1] = tap.gainR;
    }

    // Takes the sources' ring size and how far each one's write position lies from source 0's.
    // Call it whenever the taps, the sources' size or the set of sources written changes:
    // after setCount, and after the sources are cleared.
    void followSources (const TapSources<Sample>& sources) noexcept
    {
        std::fill (std::begin (ringStart), std::end (ringStart), 0u);
        std::fill (std::begin (readKey), std::end (readKey), 0u);
        longestDelay = 0;

        for (int i = 0; i < tapCount; ++i)
        {
            longestDelay = std::max (longestDelay, delay[i]);

            // A mono tap reads the mean of the predelayed channels, whatever its stage and
            // channel say; that ring moves with source 0. A read position counts samples of the
            // interleaved ring: delay frames back from the source's write position, then
            // forward to the channel.
            const auto s = monoSum[i] ? 0 : stage[i];
            const auto back = 2 * static_cast<std::uint32_t> (delay[i]) - (monoSum[i] ? 0u : static_cast<std::uint32_t> (channel[i]));
            const auto ahead = 2 * (static_cast<std::uint32_t> (sources.writeIndex[s]) - static_cast<std::uint32_t> (sources.writeIndex[0]));
            ringStart[i] = sources.ringStart (monoSum[i] ? TapSources<Sample>::monoRing : s);
            readKey[i] = back - ahead;
        }
    }

    EarlyTap operator[] (int i) const noexcept { return { stage[i], channel[i], delay[i], monoSum[i], gains[row * i], gains[row * i + 1] }; }

    // The (left, right) early sums, read after this sample's writes to the sources.
    Pair process (const TapSources<Sample>& sources) const noexcept
    {
        alignas (32) std::uint32_t at[paddedTaps];
        findReads (sources, at);

        const auto* base = sources.samples.data();
        auto sum = Pair::broadcast (Sample (0));

#pragma GCC unroll 4
        for (int i = 0; i < tapCount; ++i)
            sum = sum + Pair::loadBroadcast (base + at[i]) * Pair::loadPadded (gains + row * i);

        return sum;
    }

#if KELM_HAS_AVX2_PATH
    // The same in the compilation of the AVX2 path, which loads a tap's value into every lane
    // at once. In the float build the lanes beyond the pair then take the value times the gains'
    // zero padding, and are cleared at the end.
    KELM_TARGET_AVX2 Pair processAvx2 (const TapSources<Sample>& sources) const noexcept
    {
        alignas (32) std::uint32_t at[paddedTaps];
        findReads (sources, at);

        const auto* base = sources.samples.data();
        const auto count = tapCount;
        auto sum = Pair::broadcast (Sample (0));
        int i = 0;

        for (; i + 4 <= count; i += 4)
        {
            sum = sum + broadcastAvx2 (base + at[i]) * Pair::loadPadded (gains + row * i);
            sum = sum + broadcastAvx2 (base + at[i + 1]) * Pair::loadPadded (gains + row * (i + 1));
            sum = sum + broadcastAvx2 (base + at[i + 2]) * Pair::loadPadded (gains + row * (i + 2));
            sum = sum + broadcastAvx2 (base + at[i + 3]) * Pair::loadPadded (gains + row * (i + 3));
        }

        for (; i < count; ++i)
            sum = sum + broadcastAvx2 (base + at[i]) * Pair::loadPadded (gains + row * i);

        return pairOnly (sum);
    }
#endif

    // Whether processBlock can take n samples: no tap reads further back than the frames the
    // sources still hold after the block's last write.
    bool blockFits (const TapSources<Sample>& sources, int n) const noexcept { return longestDelay <= sources.capacity() - n; }

    // The early sums of the last n samples written to the sources, the same as process after
    // each of those writes: sums[2 j] and sums[2 j + 1] are sample j's (left, right). Tap after
    // tap, in table order, adds its n products to them, so each sample's sums add up in the
    // same order; a tap's values lie in consecutive frames of its ring, so its products are
    // made several samples at a time. Needs blockFits.
    template <bool avx2>
    void processBlock (const TapSources<Sample>& sources, int n, Sample* sums) const noexcept
    {
        std::fill (sums, sums + 2 * n, Sample (0));

        // Sample 0's write position, and each tap's read position for it.
        const auto write = 2 * (static_cast<std::uint32_t> (sources.writeIndex[0]) - static_cast<std::uint32_t> (n - 1));
        const auto mask = 2 * static_cast<std::uint32_t> (sources.mask) + 1;
        const auto* base = sources.samples.data();

        for (int i = 0; i < tapCount; ++i)
        {
            const auto at = (write - readKey[i]) & mask;
            const auto* ring = base + ringStart[i];
            const auto gainL = gains[row * i];
            const auto gainR = gains[row * i + 1];

            // Up to the end of the ring, then on from its start.
            const auto before = static_cast<int> (std::min<std::uint32_t> (static_cast<std::uint32_t> (n), (mask - at) / 2 + 1));
            addProducts<avx2> (sums, ring + at, before, gainL, gainR);
            if (before < n)
                addProducts<avx2> (sums + 2 * before, ring + (at & 1u), n - before, gainL, gainR);
        }
    }

private:
    // Every tap's read position in the sources' samples, in one pass over whole vectors of
    // taps. Positions count samples of the interleaved rings, two per frame: the left channel
    // of the frame d back from w is at 2 (w - d), wrapped by the doubled mask, and the right
    // one follows it.
    [[gnu::always_inline]] void findReads (const TapSources<Sample>& sources, std::uint32_t* at) const noexcept
    {
        const auto write = 2 * static_cast<std::uint32_t> (sources.writeIndex[0]);
        const auto mask = 2 * static_cast<std::uint32_t> (sources.mask) + 1;

        for (int i = 0; i < paddedTaps; ++i)
            at[i] = ringStart[i] + ((write - readKey[i]) & mask);
    }

    // sums[2 j] += v[2 j] gainL and sums[2 j + 1] += v[2 j] gainR for j below m, lane by lane in
    // the arithmetic of the scalar code. The vector loads read one value past v[2 (m - 1)],
    // which the sources' padding keeps inside their samples.
    template <bool avx2>
    [[gnu::always_inline]] static void addProducts (Sample* sums, const Sample* v, int m, Sample gainL, Sample gainR) noexcept
    {
        int j = 0;
#if KELM_HAS_AVX2_PATH
        if constexpr (avx2)
            j = addProductsAvx2 (sums, v, m, gainL, gainR);
        else
#endif
            j = addProductsSse2 (sums, v, m, gainL, gainR);

        for (; j < m; ++j)
        {
            sums[2 * j] += v[2 * j] * gainL;
            sums[2 * j + 1] += v[2 * j] * gainR;
        }
    }

    // The vector part of addProducts: returns how many samples it took.
    [[gnu::always_inline]] static int addProductsSse2 (float* sums, const float* v, int m, float gainL, float gainR) noexcept
    {
        int j = 0;
#if KELM_SIMD_SSE2
        const auto g = _mm_setr_ps (gainL, gainR, gainL, gainR);
        for (; j + 2 <= m; j += 2)
        {
            const auto x = _mm_loadu_ps (v + 2 * j);
            const auto y = _mm_add_ps (_mm_loadu_ps (sums + 2 * j), _mm_mul_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0)), g));
            _mm_storeu_ps (sums + 2 * j, y);
        }
#else
        (void) sums, (void) v, (void) m, (void) gainL, (void) gainR;
#endif
        return j;
    }

    [[gnu::always_inline]] static int addProductsSse2 (double* sums, const double* v, int m, double gainL, double gainR) noexcept
    {
        int j = 0;
#if KELM_SIMD_SSE2
        const auto g = _mm_setr_pd (gainL, gainR);
        for (; j < m; ++j)
            _mm_storeu_pd (sums + 2 * j, _mm_add_pd (_mm_loadu_pd (sums + 2 * j), _mm_mul_pd (_mm_load1_pd (v + 2 * j), g)));
#else
        (void) sums, (void) v, (void) m, (void) gainL, (void) gainR;
#endif
        return j;
    }

#if KELM_HAS_AVX2_PATH
    KELM_TARGET_AVX2 static int addProductsAvx2 (float* sums, const float* v, int m, float gainL, float gainR) noexcept
    {
        int j = 0;
        const auto g = _mm256_setr_ps (gainL, gainR, gainL, gainR, gainL, gainR, gainL, gainR);
        for (; j + 4 <= m; j += 4)
        {
            const auto y = _mm256_add_ps (_mm256_loadu_ps (sums + 2 * j), _mm256_mul_ps (_mm256_moveldup_ps (_mm256_loadu_ps (v + 2 * j)), g));
            _mm256_storeu_ps (sums + 2 * j, y);
        }
        return j;
    }

    KELM_TARGET_AVX2 static int addProductsAvx2 (double* sums, const double* v, int m, double gainL, double gainR) noexcept
    {
        int j = 0;
        const auto g = _mm256_setr_pd (gainL, gainR, gainL, gainR);
        for (; j + 2 <= m; j += 2)
        {
            const auto y = _mm256_add_pd (_mm256_loadu_pd (sums + 2 * j), _mm256_mul_pd (_mm256_movedup_pd (_mm256_loadu_pd (v + 2 * j)), g));
            _mm256_storeu_pd (sums + 2 * j, y);
        }
        return j;
    }
#endif

#if KELM_HAS_AVX2_PATH
    KELM_TARGET_AVX2 [[gnu::always_inline]] static kelm::simd::Pair<float> broadcastAvx2 (const float* p) noexcept
    {
        return { _mm_broadcast_ss (p) };
    }
    KELM_TARGET_AVX2 [[gnu::always_inline]] static kelm::simd::Pair<double> broadcastAvx2 (const double* p) noexcept { return { _mm_loaddup_pd (p) }; }
    KELM_TARGET_AVX2 [[gnu::always_inline]] static kelm::simd::Pair<float> pairOnly (kelm::simd::Pair<float> x) noexcept { return { _mm_castsi128_ps (_mm_move_epi64 (_mm_castps_si128 (x.v))) }; }
    KELM_TARGET_AVX2 [[gnu::always_inline]] static kelm::simd::Pair<double> pairOnly (kelm::simd::Pair<double> x) noexcept { return x; }
#endif

    // The vector pass over the read positions runs over whole vectors of taps.
    static constexpr int paddedTaps = 48;

    std::int32_t tapCount = 0;
    // Per tap: the start of its source's ring, and how far its read position lies behind
    // source 0's write position, in samples (modulo 2^32; zero beyond tapCount).
    alignas (32) std::uint32_t ringStart[paddedTaps] {};
    alignas (32) std::uint32_t readKey[paddedTaps] {};
    std::int32_t delay[maxTaps] {};
    std::int32_t longestDelay = 0; // of the first tapCount taps
    // gainL, gainR of each tap in a padded row, which the multiply reads from memory
    static constexpr int row = Pair::paddedSize;
    alignas (16) Sample gains[row * maxTaps] {};
    std::int32_t stage[maxTaps] {};
    std::int32_t channel[maxTaps] {};
    bool monoSum[maxTaps] {};
};
