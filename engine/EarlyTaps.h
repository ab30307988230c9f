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
// distances. processBlock then sums a block of samples tap by tap; process sums one sample.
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
        longestDelay = 0;

        for (int i = 0; i < tapCount; ++i)
        {
            longestDelay = std::max (longestDelay, delay[i]);

            // A mono tap reads the whole predelayed frame, whatever its stage and channel say.
            // A read position counts samples of the interleaved ring: delay frames back from
            // the source's write position, then forward to the channel.
            const auto s = monoSum[i] ? 0 : stage[i];
            const auto back = 2 * static_cast<std::uint32_t> (delay[i]) - (monoSum[i] ? 0u : static_cast<std::uint32_t> (channel[i]));
            const auto ahead = 2 * (static_cast<std::uint32_t> (sources.writeIndex[s]) - static_cast<std::uint32_t> (sources.writeIndex[0]));
            ringStart[i] = sources.ringStart (s);
            readKey[i] = back - ahead;
        }
    }

    EarlyTap operator[] (int i) const noexcept { return { stage[i], channel[i], delay[i], monoSum[i], gains[row * i], gains[row * i + 1] }; }

    // The (left, right) early sums, read after this sample's writes to the sources.
    Pair process (const TapSources<Sample>& sources) const noexcept
    {
        const auto write = 2 * static_cast<std::uint32_t> (sources.writeIndex[0]);
        const auto mask = 2 * static_cast<std::uint32_t> (sources.mask) + 1;
        const auto* base = sources.samples.data();
        auto sum = Pair::broadcast (Sample (0));

        for (int i = 0; i < tapCount; ++i)
        {
            const auto* x = base + ringStart[i] + ((write - readKey[i]) & mask);
            const auto v = monoSum[i] ? Pair::broadcast (Sample (0.5) * (x[0] + x[1])) : Pair::loadBroadcast (x);
            sum = sum + v * Pair::loadPadded (gains + row * i);
        }

        return sum;
    }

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
            const auto add = [&] (Sample* to, const Sample* v, int m)
            {
                if (monoSum[i])
                    addProducts<avx2, true> (to, v, m, gainL, gainR);
                else
                    addProducts<avx2, false> (to, v, m, gainL, gainR);
            };

            add (sums, ring + at, before);
            if (before < n)
                add (sums + 2 * before, ring + (at & 1u), n - before);
        }
    }

private:
    // sums[2 j] += x gainL and sums[2 j + 1] += x gainR for j below m, lane by lane in the
    // arithmetic of the scalar code; x is v[2 j], or with mean the mean of v[2 j] and
    // v[2 j + 1], a whole frame. The vector loads read one value past v[2 (m - 1)], which the
    // sources' padding keeps inside their samples.
    template <bool avx2, bool mean>
    [[gnu::always_inline]] static void addProducts (Sample* sums, const Sample* v, int m, Sample gainL, Sample gainR) noexcept
    {
        int j = 0;
#if KELM_HAS_AVX2_PATH
        if constexpr (avx2)
            j = addProductsAvx2<mean> (sums, v, m, gainL, gainR);
        else
#endif
            j = addProductsSse2<mean> (sums, v, m, gainL, gainR);

        for (; j < m; ++j)
        {
            const auto x = mean ? Sample (0.5) * (v[2 * j] + v[2 * j + 1]) : v[2 * j];
            sums[2 * j] += x * gainL;
            sums[2 * j + 1] += x * gainR;
        }
    }

    // The vector parts of addProducts: each returns how many samples it took. A frame's mean
    // adds left + right in that order in every lane it fills, as the scalar code does.
    template <bool mean>
    [[gnu::always_inline]] static int addProductsSse2 (float* sums, const float* v, int m, float gainL, float gainR) noexcept
    {
        int j = 0;
#if KELM_SIMD_SSE2
        const auto g = _mm_setr_ps (gainL, gainR, gainL, gainR);
        for (; j + 2 <= m; j += 2)
        {
            const auto x = _mm_loadu_ps (v + 2 * j);
            auto values = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0));
            if constexpr (mean)
            {
                const auto sum = _mm_add_ps (x, _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)));
                values = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_shuffle_ps (sum, sum, _MM_SHUFFLE (2, 2, 0, 0)));
            }
            _mm_storeu_ps (sums + 2 * j, _mm_add_ps (_mm_loadu_ps (sums + 2 * j), _mm_mul_ps (values, g)));
        }
#else
        (void) sums, (void) v, (void) m, (void) gainL, (void) gainR;
#endif
        return j;
    }

    template <bool mean>
    [[gnu::always_inline]] static int addProductsSse2 (double* sums, const double* v, int m, double gainL, double gainR) noexcept
    {
        int j = 0;
#if KELM_SIMD_SSE2
        if constexpr (! mean)
        {
            const auto g = _mm_setr_pd (gainL, gainR);
            for (; j < m; ++j)
                _mm_storeu_pd (sums + 2 * j, _mm_add_pd (_mm_loadu_pd (sums + 2 * j), _mm_mul_pd (_mm_load1_pd (v + 2 * j), g)));
        }
#endif
        (void) sums, (void) v, (void) m, (void) gainL, (void) gainR;
        return j;
    }

#if KELM_HAS_AVX2_PATH
    template <bool mean>
    KELM_TARGET_AVX2 static int addProductsAvx2 (float* sums, const float* v, int m, float gainL, float gainR) noexcept
    {
        int j = 0;
        const auto g = _mm256_setr_ps (gainL, gainR, gainL, gainR, gainL, gainR, gainL, gainR);
        for (; j + 4 <= m; j += 4)
        {
            const auto x = _mm256_loadu_ps (v + 2 * j);
            auto values = _mm256_moveldup_ps (x);
            if constexpr (mean)
                values = _mm256_mul_ps (_mm256_set1_ps (0.5f), _mm256_moveldup_ps (_mm256_add_ps (x, _mm256_permute_ps (x, _MM_SHUFFLE (2, 3, 0, 1)))));
            _mm256_storeu_ps (sums + 2 * j, _mm256_add_ps (_mm256_loadu_ps (sums + 2 * j), _mm256_mul_ps (values, g)));
        }
        return j;
    }

    template <bool mean>
    KELM_TARGET_AVX2 static int addProductsAvx2 (double* sums, const double* v, int m, double gainL, double gainR) noexcept
    {
        int j = 0;
        const auto g = _mm256_setr_pd (gainL, gainR, gainL, gainR);
        for (; j + 2 <= m; j += 2)
        {
            const auto x = _mm256_loadu_pd (v + 2 * j);
            auto values = _mm256_movedup_pd (x);
            if constexpr (mean)
                values = _mm256_mul_pd (_mm256_set1_pd (0.5), _mm256_movedup_pd (_mm256_add_pd (x, _mm256_permute_pd (x, 0x5))));
            _mm256_storeu_pd (sums + 2 * j, _mm256_add_pd (_mm256_loadu_pd (sums + 2 * j), _mm256_mul_pd (values, g)));
        }
        return j;
    }
#endif

    std::int32_t tapCount = 0;
    // Per tap: the start of its source's ring, and how far its read position lies behind
    // source 0's write position, in samples (modulo 2^32).
    std::uint32_t ringStart[maxTaps] {};
    std::uint32_t readKey[maxTaps] {};
    std::int32_t delay[maxTaps] {};
    std::int32_t longestDelay = 0; // of the first tapCount taps
    // gainL, gainR of each tap in a padded row, which the multiply reads from memory
    static constexpr int row = Pair::paddedSize;
    alignas (16) Sample gains[row * maxTaps] {};
    std::int32_t stage[maxTaps] {};
    std::int32_t channel[maxTaps] {};
    bool monoSum[maxTaps] {};
};
