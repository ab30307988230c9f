#pragma once

#include "engine/CodePath.h"
#include "engine/SimdLanes.h"
#include "engine/TapSources.h"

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

        for (int i = 0; i < tapCount; ++i)
        {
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
    // gainL, gainR of each tap in a padded row, which the multiply reads from memory
    static constexpr int row = Pair::paddedSize;
    alignas (16) Sample gains[row * maxTaps] {};
    std::int32_t stage[maxTaps] {};
    std::int32_t channel[maxTaps] {};
    bool monoSum[maxTaps] {};
};
