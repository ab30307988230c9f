#pragma once

#include "engine/SimdLanes.h"
#include "engine/TapSources.h"

#include <cstdint>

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
// ordered sum.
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
    void setCount (std::int32_t n) noexcept
    {
        tapCount = n;
        monoCount = 0;

        for (int i = 0; i < n; ++i)
            if (monoSum[i])
                monoIndex[monoCount++] = i;
    }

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
        // Positions count samples of the interleaved rings, two per frame: the left channel of
        // the frame d back from w is at 2 (w - d), wrapped by the doubled mask, and the right
        // one follows it.
        const auto write = 2 * static_cast<std::uint32_t> (sources.writeIndex[0]);
        const auto mask = 2 * static_cast<std::uint32_t> (sources.mask) + 1;

        alignas (32) std::uint32_t at[paddedTaps];
        for (int i = 0; i < paddedTaps; ++i)
            at[i] = ringStart[i] + ((write - readKey[i]) & mask);

        const auto* base = sources.samples.data();
        auto sum = Pair::broadcast (Sample (0));
        int i = 0;

        // The mono taps split the table into runs of plain taps.
        for (int m = 0;; ++m)
        {
            const auto runEnd = m < monoCount ? monoIndex[m] : tapCount;

#pragma GCC unroll 4
            for (; i < runEnd; ++i)
                sum = sum + Pair::loadBroadcast (base + at[i]) * Pair::loadPadded (gains + row * i);

            if (m == monoCount)
                return sum;

            // The mean of both predelayed channels.
            const auto* frame = base + at[i];
            sum = sum + Pair::broadcast (Sample (0.5) * (frame[0] + frame[1])) * Pair::loadPadded (gains + row * i);
            ++i;
        }
    }

private:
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
    std::int32_t monoCount = 0;
    std::int32_t monoIndex[maxTaps] {}; // the mono taps, in table order
    std::int32_t stage[maxTaps] {};
    std::int32_t channel[maxTaps] {};
    bool monoSum[maxTaps] {};
};
