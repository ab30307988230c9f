#pragma once

#include "engine/SimdLanes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The modified Bessel function of the first kind of order 0, from the first 40 terms of its
// power series: plenty for the Kaiser window's arguments (up to its beta).
double besselI0 (double x) noexcept;

// Converts a stereo stream between two integer sample rates by band-limited interpolation
// with a Kaiser-windowed sinc kernel. Pairs go in one at a time with push and come out one
// at a time with pop, whenever enough input has arrived for the next output. The kernel is
// causal: each output is the filtered input halfLength seconds before the output instant,
// so the converter delays the signal by halfLength. Equal rates pass pairs straight through
// with no delay.
//
// An output's weights depend only on its phase, the position of the output instant between
// two input instants, and on the distance of each tap from the newest input. prepare fills
// them once per phase into a weight table, computed exactly as the direct lookup computes
// them; rate pairs whose phases would need a table beyond maxWeightTableBytes look each
// weight up in the kernel instead. Both ways give the same bits.
//
// prepare allocates; push, pop and reset never do. A converter can be prepared on the side
// and then moved into place, so a failed allocation leaves the one in use untouched.
class RateConverter final
{
public:
    RateConverter() = default;

    // halfWidthPeriods is the kernel's half length in periods of the lower rate, cutoff the
    // end of the pass band as a fraction of the lower rate, kaiserBeta the window's shape.
    // Both rates must be positive.
    void prepare (int newInputRate, int newOutputRate, double halfWidthPeriods, double cutoff, double kaiserBeta);

    void reset() noexcept;
    inline void push (double left, double right) noexcept;

    // Produces the next output pair if the input allows it; otherwise returns false and
    // leaves left and right untouched.
    inline bool pop (double& left, double& right) noexcept;

    int getInputRate() const noexcept { return inputRate; }
    int getOutputRate() const noexcept { return outputRate; }
    bool isPassThrough() const noexcept { return passThrough; }
    double getHalfLength() const noexcept { return halfLength; }
    double getGain() const noexcept { return gain; }
    int getRingSize() const noexcept { return ringSize; }
    const std::vector<double>& getKernel() const noexcept { return kernel; }

    // The number of distinct output phases (the output rate over the rates' greatest common
    // divisor), and whether pop reads its weights from the per-phase table.
    std::int64_t getNumPhases() const noexcept { return numPhases; }
    bool usesWeightTable() const noexcept { return ! weights.empty(); }
    std::size_t getWeightTableBytes() const noexcept { return weights.size() * sizeof (double); }

    // Turns the weight table off, so that pop looks every weight up in the kernel; for
    // checking that both ways agree.
    void dropWeightTable() noexcept;

    static constexpr int tablePointsPerUnit = 4096;
    static constexpr int kernelTableSize = 2 * tablePointsPerUnit + 2;

    // Enough for every pairing of the usual host rates up to 192 kHz with the internal
    // rates; odd rates such as 47,999 Hz have thousands of phases and take the lookup.
    static constexpr std::size_t maxWeightTableBytes = 512 * 1024;

private:
    double kernelAt (double u) const noexcept;
    double weightAt (std::int64_t distance) const noexcept;
    kelm::simd::Lanes<double, 2> sumByLookup (const double* taps, std::int64_t count) const noexcept;

    std::int32_t inputRate = 48000;
    std::int32_t outputRate = 48000;
    bool passThrough = true;
    double halfLength = 0.0;
    double gain = 1.0;
    std::int32_t tableResolution = 0;
    std::int32_t ringSize = 1;
    std::vector<double> kernel;

    // Left and right interleaved, and the whole ring stored twice in a row, so that the
    // taps of any output lie one after the other, each pair 16-byte aligned.
    std::vector<double> ring;

    // One row per phase, numTaps weights each, the oldest tap first.
    std::vector<double> weights;
    std::int64_t numTaps = 0;

    // The phase of output k is (inputRate × k) mod outputRate, a multiple of phaseUnit;
    // phase counts it in those units. newest is (inputRate × k) / outputRate. Both advance
    // by whole steps per output, so pop needs no division to find them.
    std::int64_t phaseUnit = 1;
    std::int64_t numPhases = 1;
    std::int64_t phaseStep = 0;
    std::int64_t newestStep = 0;
    double secondsScale = 1.0;
    double inputRateValue = 48000.0;
    double outputRateValue = 48000.0;
    double kernelSpan = 0.0; // 2 halfLength

    std::int64_t written = 0;
    std::int64_t produced = 0;
    std::int64_t phase = 0;
    std::int64_t newest = 0;
    double heldLeft = 0.0;
    double heldRight = 0.0;
    bool held = false;
};

// The engine runs push and pop once or twice per host sample; as calls, their entry and exit
// would cost about as much as pop's own bookkeeping.
[[gnu::always_inline]] inline void RateConverter::push (double left, double right) noexcept
{
    if (passThrough)
    {
        heldLeft = left;
        heldRight = right;
        held = true;
        return;
    }

    const auto slot = (std::size_t) (written & (ringSize - 1));
    double* const pair = ring.data() + 2 * slot;
    double* const copy = pair + 2 * (std::size_t) ringSize;
    pair[0] = copy[0] = left;
    pair[1] = copy[1] = right;
    ++written;
}

[[gnu::always_inline]] inline bool RateConverter::pop (double& left, double& right) noexcept
{
    if (passThrough)
    {
        if (! held)
            return false;

        left = heldLeft;
        right = heldRight;
        held = false;
        return true;
    }

    if (newest > written - 1)
        return false;

    // The same first tap as ceil ((k / a - 2 halfLength) × b) in double, without the call.
    const double firstInstant = ((double) produced / outputRateValue - kernelSpan) * inputRateValue;
    auto first = (std::int64_t) firstInstant;
    if ((double) first < firstInstant)
        ++first;

    if (first < 0)
        first = 0;
    if (first < written - ringSize)
        first = written - ringSize;

    const std::int64_t count = newest - first + 1;
    const double* const taps = ring.data() + 2 * (first & (ringSize - 1));

    // Each channel sums its taps oldest first, one product at a time, as a scalar loop would.
    using StereoPair = kelm::simd::Lanes<double, 2>;
    auto acc = StereoPair::broadcast (0.0);

    if (count > 0 && count <= numTaps && ! weights.empty())
    {
        const double* const w = weights.data() + phase * numTaps + (numTaps - count);
        const auto tap = [&acc, w, taps] (std::int64_t j) noexcept
        { acc = acc + StereoPair::broadcast (w[j]) * StereoPair::loadAligned (taps + 2 * j); };

        // The odd taps first, so that the rest comes in fours, still oldest first.
        std::int64_t j = 0;
        switch (count & 3)
        {
            case 3:
                tap (j++);
                [[fallthrough]];
            case 2:
                tap (j++);
                [[fallthrough]];
            case 1:
                tap (j++);
                [[fallthrough]];
            default:
                break;
        }

        for (; j < count; j += 4)
        {
            tap (j);
            tap (j + 1);
            tap (j + 2);
            tap (j + 3);
        }
    }
    else
    {
        acc = sumByLookup (taps, count);
    }

    const auto out = StereoPair::broadcast (gain) * acc;
    left = out[0];
    right = out[1];

    ++produced;
    phase += phaseStep;
    newest += newestStep;
    if (phase >= numPhases)
    {
        phase -= numPhases;
        ++newest;
    }

    return true;
}
