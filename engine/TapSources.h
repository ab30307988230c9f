#pragma once

#include "engine/DelayLine.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The lines the early taps read: source 0 holds the predelayed input, source s the output of
// input diffuser stage s. Each is a stereo ring of (left, right) frames with its own write
// position, as a StereoDelayLine would be; the five share one allocation, ring after ring, so
// that a tap finds its sample from one base with a single offset.
template <typename Sample>
struct TapSources
{
    using Pair = kelm::simd::Pair<Sample>;

    static constexpr int numSources = 5;
    static constexpr int padding = 8; // samples after the last ring, so that a vector read at its end stays inside

    std::vector<Sample> samples; // frame i of source s holds left at 2 (s capacity + i), right after it
    std::int32_t mask = 0; // frames - 1
    std::int32_t writeIndex[numSources] {}; // the frame each source wrote last

    void allocate (double rate, double seconds)
    {
        const auto capacity = DelayLine<Sample>::capacityFor (rate, seconds);
        samples.assign (2 * static_cast<std::size_t> (capacity) * numSources + padding, Sample (0));
        mask = capacity - 1;
        std::fill (std::begin (writeIndex), std::end (writeIndex), 0);
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), Sample (0));
        std::fill (std::begin (writeIndex), std::end (writeIndex), 0);
    }

    // Frames per source.
    std::int32_t capacity() const noexcept { return mask + 1; }

    // Where source s's ring starts in samples.
    std::uint32_t ringStart (int s) const noexcept { return 2 * static_cast<std::uint32_t> (capacity()) * static_cast<std::uint32_t> (s); }

    void write (int s, Pair x) noexcept
    {
        writeIndex[s] = (writeIndex[s] + 1) & mask;
        x.store (samples.data() + ringStart (s) + 2 * static_cast<std::uint32_t> (writeIndex[s]));
    }

    // Both channels of source s, d frames back from its latest write.
    Pair readAfterWrite (int s, std::int32_t d) const noexcept
    {
        const auto frame = static_cast<std::uint32_t> (writeIndex[s] - d) & static_cast<std::uint32_t> (mask);
        return Pair::load (samples.data() + ringStart (s) + 2 * frame);
    }
};
