#pragma once

#include "engine/SimdLanes.h"
#include "engine/StereoDelayLine.h"

#include <cstdint>

// The early reflections: up to 42 taps read from the tap-source lines (stage 0 the predelayed
// input, stage s the output of input diffuser stage s) and summed into the two channels.
//
// The table is kept flat, one array per field, because the sum runs over every tap on every
// sample; a tap reads as the record EarlyTap through operator[]. Each tap adds v * gainL to
// the left sum and v * gainR to the right sum, in tap order, so one (left, right) pair
// accumulates both ordered sums.
template <typename Sample>
class EarlyTaps final
{
public:
    using Pair = kelm::simd::Pair<Sample>;

    static constexpr int maxTaps = 42;
    static constexpr int numSources = 5;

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

    // Takes the first n taps as set; call it after setting them.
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
        // A mono tap reads the whole predelayed frame, whatever its stage and channel say.
        // The offset counts samples of the interleaved ring: delay frames back, then forward
        // to the channel.
        readStage[i] = tap.monoSum ? 0 : tap.stage;
        readOffset[i] = 2 * static_cast<std::uint32_t> (tap.delay) - (tap.monoSum ? 0u : static_cast<std::uint32_t> (tap.channel));
    }

    EarlyTap operator[] (int i) const noexcept { return { stage[i], channel[i], delay[i], monoSum[i], gains[row * i], gains[row * i + 1] }; }

    // The (left, right) early sums, read after this sample's writes to the sources. Every
    // source has the same capacity.
    Pair process (const StereoDelayLine<Sample> (&sources)[numSources]) const noexcept
    {
        // Positions count samples of the interleaved rings, two per frame: the left channel of
        // the frame d back from w is at 2 (w - d), wrapped by the doubled mask, and the right
        // one follows it.
        const Sample* base[numSources];
        std::uint32_t write[numSources];

        for (int s = 0; s < numSources; ++s)
        {
            base[s] = sources[s].samples.data();
            write[s] = 2 * static_cast<std::uint32_t> (sources[s].writeIndex);
        }

        const auto mask = 2 * static_cast<std::uint32_t> (sources[0].mask) + 1;
        const auto tapRead = [&] (int i, int s)
        { return base[s] + ((write[s] - readOffset[i]) & mask); };

        auto sum = Pair::broadcast (Sample (0));
        int i = 0;

        // The mono taps split the table into runs of plain taps.
        for (int m = 0;; ++m)
        {
            const auto runEnd = m < monoCount ? monoIndex[m] : tapCount;

#pragma GCC unroll 4
            for (; i < runEnd; ++i)
                sum = sum + Pair::loadBroadcast (tapRead (i, readStage[i])) * Pair::loadPadded (gains + row * i);

            if (m == monoCount)
                return sum;

            // The mean of both predelayed channels.
            const auto* frame = tapRead (i, 0);
            sum = sum + Pair::broadcast (Sample (0.5) * (frame[0] + frame[1])) * Pair::loadPadded (gains + row * i);
            ++i;
        }
    }

private:
    std::int32_t tapCount = 0;
    std::int32_t readStage[maxTaps] {};
    std::uint32_t readOffset[maxTaps] {}; // 2 * delay - channel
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
