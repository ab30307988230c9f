#pragma once

#include "engine/DelayLine.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The two channels of a stereo delay as one power-of-two ring of (left, right) frames. Both
// channels are always written together, so they share one write position, and a write or a
// read at one delay for both channels is a single pair access. The access rules are those of
// DelayLine, per channel.
template <typename Sample>
struct StereoDelayLine
{
    using Pair = kelm::simd::Pair<Sample>;

    std::vector<Sample> samples; // frame i holds left at 2i, right at 2i + 1
    std::int32_t mask = 0; // frames - 1
    std::int32_t writeIndex = 0; // the frame written last

    void allocate (double rate, double seconds)
    {
        const auto capacity = DelayLine<Sample>::capacityFor (rate, seconds);
        samples.assign (2 * static_cast<std::size_t> (capacity), Sample (0));
        mask = capacity - 1;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), Sample (0));
        writeIndex = 0;
    }

    // Frames, that is samples per channel.
    std::int32_t capacity() const noexcept { return static_cast<std::int32_t> (samples.size() / 2); }

    void write (Pair x) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        x.store (frameAt (writeIndex));
    }

    // Both channels d frames back, after this call's write.
    Pair readAfterWrite (std::int32_t d) const noexcept { return Pair::load (frameAt (writeIndex - d)); }

    // Both channels d frames back, before this call's write; needs d >= 1.
    Pair readBeforeWrite (std::int32_t d) const noexcept { return Pair::load (frameAt (writeIndex + 1 - d)); }

    // Each channel at its own delay, before this call's write; needs both >= 1.
    Pair readBeforeWrite (std::int32_t dLeft, std::int32_t dRight) const noexcept
    {
        return Pair::gather (frameAt (writeIndex + 1 - dLeft), frameAt (writeIndex + 1 - dRight) + 1);
    }

    // DelayLine::readCubicBeforeWrite for each channel at its own delay, in the same
    // arithmetic lane by lane.
    Pair readCubicBeforeWrite (Pair delay) const noexcept
    {
        std::int32_t n[2];
        const auto t = delay - delay.truncate (n);
        const auto half = Pair::broadcast (Sample (0.5));
        const auto two = Pair::broadcast (Sample (2));
        const auto twoAndHalf = Pair::broadcast (Sample (2.5));
        const auto oneAndHalf = Pair::broadcast (Sample (1.5));
        const auto interpolate = [&] (Pair p0, Pair p1, Pair p2, Pair p3)
        { return p1 + t * ((p2 - p0) * half + t * ((p0 - twoAndHalf * p1 + two * p2 - half * p3) + t * ((p3 - p0) * half + (p1 - p2) * oneAndHalf))); };

        const auto baseLeft = writeIndex + 1 - n[0];
        const auto baseRight = writeIndex + 1 - n[1];
        const auto newestLeft = wrap (baseLeft);
        const auto newestRight = wrap (baseRight);

        // Away from the start of the ring each channel's four frames lie one after the other,
        // so one wrapped position per channel finds them all.
        if (newestLeft >= 3 && newestRight >= 3)
        {
            const auto* left = samples.data() + 2 * static_cast<std::size_t> (newestLeft);
            const auto* right = samples.data() + 2 * static_cast<std::size_t> (newestRight) + 1;
            return interpolate (Pair::gather (left, right), Pair::gather (left - 2, right - 2), Pair::gather (left - 4, right - 4), Pair::gather (left - 6, right - 6));
        }

        const auto point = [this, baseLeft, baseRight] (std::int32_t k)
        { return Pair::gather (frameAt (baseLeft - k), frameAt (baseRight - k) + 1); };

        return interpolate (point (0), point (1), point (2), point (3));
    }

    // The frame at a position, wrapped into the ring. Masking the unsigned value gives the
    // bits of the signed AND and needs no sign extension.
    const Sample* frameAt (std::int32_t position) const noexcept { return samples.data() + 2 * static_cast<std::size_t> (wrap (position)); }
    Sample* frameAt (std::int32_t position) noexcept { return samples.data() + 2 * static_cast<std::size_t> (wrap (position)); }

private:
    std::uint32_t wrap (std::int32_t position) const noexcept { return static_cast<std::uint32_t> (position) & static_cast<std::uint32_t> (mask); }
};
