#include "engine/RateConverter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int gainPhases = 64;

using StereoPair = kelm::simd::Lanes<double, 2>;

// pop reads the ring's pairs with aligned loads.
static_assert (__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 2 * sizeof (double));
} // namespace

double besselI0 (double x) noexcept
{
    double term = 1.0;
    double sum = 1.0;

    for (int k = 1; k < 40; ++k)
    {
        const double ratio = x / (2.0 * k);
        term *= ratio * ratio;
        sum += term;
    }

    return sum;
}

void RateConverter::prepare (int newInputRate, int newOutputRate, double halfWidthPeriods, double cutoff, double kaiserBeta)
{
    const int lower = std::min (newInputRate, newOutputRate);
    const double newHalfLength = halfWidthPeriods / lower;

    // Everything that allocates comes first, so that a failure leaves this converter as it was.
    std::vector<double> newKernel ((size_t) kernelTableSize, 0.0);

    const double f = 2.0 * cutoff * lower;
    const double b0 = besselI0 (kaiserBeta);

    for (int i = 0; i < kernelTableSize; ++i)
    {
        const double l = (double) (i - tablePointsPerUnit) / tablePointsPerUnit;
        const double x = l * newHalfLength * f;
        const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double window = std::abs (l) <= 1.0 ? besselI0 (kaiserBeta * std::sqrt (std::max (1.0 - l * l, 0.0))) / b0
                                                  : 0.0;
        newKernel[(size_t) i] = (f / newInputRate) * sinc * window;
    }

    // The ring holds the kernel's whole span of input plus the few pairs that may arrive
    // before the output that needs the oldest of them is taken.
    const auto need = 8 + (std::int64_t) (2.0 * newHalfLength * newInputRate);
    std::int64_t newRingSize = 1;

    if (need > 1)
        while (newRingSize < need)
            newRingSize *= 2;

    std::vector<double> newRing ((size_t) (4 * newRingSize), 0.0);

    const std::int64_t a = newOutputRate;
    const std::int64_t b = newInputRate;
    const std::int64_t newPhaseUnit = std::gcd (a, b);
    const std::int64_t newNumPhases = a / newPhaseUnit;

    // An output reaches back at most 2 halfLength × inputRate input periods, one more for the
    // rounding of its first instant; never more than the ring holds.
    const std::int64_t newNumTaps = std::min ((std::int64_t) (2.0 * newHalfLength * newInputRate) + 2, newRingSize);
    const bool tabulate = newInputRate != newOutputRate
                          && (std::size_t) newNumPhases * (std::size_t) newNumTaps <= maxWeightTableBytes / sizeof (double);
    std::vector<double> newWeights;

    if (tabulate)
        newWeights.resize ((size_t) (newNumPhases * newNumTaps));

    inputRate = newInputRate;
    outputRate = newOutputRate;
    passThrough = newInputRate == newOutputRate;
    halfLength = newHalfLength;
    tableResolution = tablePointsPerUnit;
    ringSize = (std::int32_t) newRingSize;
    kernel = std::move (newKernel);
    ring = std::move (newRing);
    phaseUnit = newPhaseUnit;
    numPhases = newNumPhases;
    phaseStep = (b % a) / newPhaseUnit;
    newestStep = b / a;
    secondsScale = (double) (b * a);
    inputRateValue = (double) inputRate;
    outputRateValue = (double) outputRate;
    kernelSpan = 2.0 * halfLength;
    numTaps = newNumTaps;

    // Tap m before the newest input lies m input periods plus the phase before the output,
    // in the lookup's integer units: the very distance the lookup weighs.
    if (tabulate)
        for (std::int64_t p = 0; p < numPhases; ++p)
            for (std::int64_t m = 0; m < numTaps; ++m)
                newWeights[(size_t) (p * numTaps + numTaps - 1 - m)] = weightAt (p * phaseUnit + a * m);

    weights = std::move (newWeights);

    // The kernel's sum over the input instants around an output varies with the output's
    // fractional position between inputs; normalise its mean over the phases to 1.
    const auto span = (std::int64_t) (halfLength * inputRate);
    double sum = 0.0;

    for (int p = 0; p < gainPhases; ++p)
        for (std::int64_t j = -span - 2; j <= span + 2; ++j)
            sum += kernelAt (((double) j + (double) p / gainPhases) / (inputRate * halfLength));

    gain = gainPhases / sum;

    reset();
}

void RateConverter::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0);
    written = 0;
    produced = 0;
    phase = 0;
    newest = 0;
    heldLeft = 0.0;
    heldRight = 0.0;
    held = false;
}

void RateConverter::dropWeightTable() noexcept
{
    weights.clear();
    weights.shrink_to_fit();
}

kelm::simd::Lanes<double, 2> RateConverter::sumByLookup (const double* taps, std::int64_t count) const noexcept
{
    // The distance from each input to the output, in seconds times inputRate × outputRate,
    // is exact as an integer: the phase plus whole input periods.
    const std::int64_t newestDistance = phase * phaseUnit;
    auto acc = StereoPair::broadcast (0.0);

    for (std::int64_t j = 0; j < count; ++j)
    {
        const double w = weightAt (newestDistance + (std::int64_t) outputRate * (count - 1 - j));
        acc = acc + StereoPair::broadcast (w) * StereoPair::loadAligned (taps + 2 * j);
    }

    return acc;
}

double RateConverter::weightAt (std::int64_t distance) const noexcept
{
    const double seconds = (double) distance / secondsScale;
    return kernelAt ((seconds - halfLength) / halfLength);
}

double RateConverter::kernelAt (double u) const noexcept
{
    if (u <= -1.0 || u >= 1.0)
        return 0.0;

    const double p = (u + 1.0) * tableResolution;
    const auto j = (size_t) p;
    return kernel[j] + (kernel[j + 1] - kernel[j]) * (p - (double) j);
}
