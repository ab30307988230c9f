#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A power-of-two ring buffer: every delay of the reverb network is one of these, so every
// index wraps with a single AND. The storage is only sized by allocate(); everything else
// touches the existing samples and may run on the audio thread.
template <typename Sample>
struct DelayLine
{
    std::vector<Sample> samples;
    std::int32_t mask = 0;
    std::int32_t writeIndex = 0; // the slot written last

    // The smallest power of two that holds ceil(rate * seconds) samples plus a margin of six
    // for the interpolated reads.
    static std::int32_t capacityFor (double rate, double seconds) noexcept
    {
        const auto needed = static_cast<std::int32_t> (std::ceil (rate * seconds)) + 6;
        std::int32_t capacity = 1;

        while (capacity < needed)
            capacity *= 2;

        return capacity;
    }

    void allocate (double rate, double seconds)
    {
        const auto capacity = capacityFor (rate, seconds);
        samples.assign (static_cast<std::size_t> (capacity), Sample (0));
        mask = capacity - 1;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), Sample (0));
        writeIndex = 0;
    }

    std::int32_t capacity() const noexcept { return static_cast<std::int32_t> (samples.size()); }

    void write (Sample x) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        samples[static_cast<std::size_t> (writeIndex)] = x;
    }

    // The value written d calls before the current one, read after this call's write
    // (d = 0 is the value just written).
    Sample readAfterWrite (std::int32_t d) const noexcept
    {
        return samples[static_cast<std::size_t> ((writeIndex - d) & mask)];
    }

    // The same history, read before this call's write; needs d >= 1.
    Sample readBeforeWrite (std::int32_t d) const noexcept
    {
        return samples[static_cast<std::size_t> ((writeIndex - d + 1) & mask)];
    }

    // Four-point cubic Hermite (Catmull-Rom) read between h(n + 1) and h(n + 2), made before
    // this call's write, so the value lies delay + 1 samples back. Needs delay >= 1 and
    // delay + 3 within the line.
    Sample readCubicBeforeWrite (Sample delay) const noexcept
    {
        const auto n = static_cast<std::int32_t> (delay);
        const auto t = delay - static_cast<Sample> (n);
        const auto base = writeIndex - n + 1;
        const auto p0 = samples[static_cast<std::size_t> (base & mask)];
        const auto p1 = samples[static_cast<std::size_t> ((base - 1) & mask)];
        const auto p2 = samples[static_cast<std::size_t> ((base - 2) & mask)];
        const auto p3 = samples[static_cast<std::size_t> ((base - 3) & mask)];

        return p1
               + t * ((p2 - p0) * Sample (0.5) + t * ((p0 - Sample (2.5) * p1 + Sample (2) * p2 - Sample (0.5) * p3) + t * ((p3 - p0) * Sample (0.5) + (p1 - p2) * Sample (1.5))));
    }
};
