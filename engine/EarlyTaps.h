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
    void setCount (std::int32_t n) noexcept { tapCount = n; }

    void set (int i, const EarlyTap& tap) noexcept
    {
        stage[i] = tap.stage;
        channel[i] = tap.channel;
        delay[i] = tap.delay;
        monoSum[i] = tap.monoSum;
        gains[2 * i] = tap.gainL;
        gains[2 * i + 1] = tap.gainR;
        // A mono tap reads both predelayed channels whatever its stage and channel say.
        readStage[i] = tap.monoSum ? 0 : tap.stage;
        readChannel[i] = tap.monoSum ? monoRead : tap.channel;
    }

    EarlyTap operator[] (int i) const noexcept { return { stage[i], channel[i], delay[i], monoSum[i], gains[2 * i], gains[2 * i + 1] }; }

    // The (left, right) early sums, read after this sample's writes to the sources. Every
    // source has the same capacity.
    Pair process (const StereoDelayLine<Sample> (&sources)[numSources]) const noexcept
    {
        const Sample* base[numSources];
        std::int32_t write[numSources];

        for (int s = 0; s < numSources; ++s)
        {
            base[s] = sources[s].samples.data();
            write[s] = sources[s].writeIndex;
        }

        const auto mask = sources[0].mask;
        auto sum = Pair::broadcast (Sample (0));

        for (int i = 0; i < tapCount; ++i)
        {
            const auto s = readStage[i];
            const auto* frame = base[s] + 2 * static_cast<std::size_t> ((write[s] - delay[i]) & mask);
            const auto c = readChannel[i];
            const auto v = c == monoRead ? Sample (0.5) * (frame[0] + frame[1]) : frame[c];
            sum = sum + Pair::broadcast (v) * Pair::load (gains + 2 * i);
        }

        return sum;
    }

private:
    static constexpr std::int32_t monoRead = 2;

    std::int32_t tapCount = 0;
    std::int32_t readStage[maxTaps] {};
    std::int32_t readChannel[maxTaps] {}; // 0, 1, or monoRead
    std::int32_t delay[maxTaps] {};
    Sample gains[2 * maxTaps] {}; // gainL, gainR of each tap
    std::int32_t stage[maxTaps] {};
    std::int32_t channel[maxTaps] {};
    bool monoSum[maxTaps] {};
};
