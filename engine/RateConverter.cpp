#include "engine/RateConverter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int gainPhases = 64;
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

    std::vector<double> newRingLeft ((size_t) newRingSize, 0.0);
    std::vector<double> newRingRight ((size_t) newRingSize, 0.0);

    inputRate = newInputRate;
    outputRate = newOutputRate;
    passThrough = newInputRate == newOutputRate;
    halfLength = newHalfLength;
    tableResolution = tablePointsPerUnit;
    ringSize = (std::int32_t) newRingSize;
    kernel = std::move (newKernel);
    ringLeft = std::move (newRingLeft);
    ringRight = std::move (newRingRight);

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
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0);
    std::fill (ringRight.begin(), ringRight.end(), 0.0);
    written = 0;
    produced = 0;
    heldLeft = 0.0;
    heldRight = 0.0;
    held = false;
}

void RateConverter::push (double left, double right) noexcept
{
    if (passThrough)
    {
        heldLeft = left;
        heldRight = right;
        held = true;
        return;
    }

    const auto slot = (size_t) (written & (ringSize - 1));
    ringLeft[slot] = left;
    ringRight[slot] = right;
    ++written;
}

bool RateConverter::pop (double& left, double& right) noexcept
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

    const std::int64_t k = produced;
    const std::int64_t a = outputRate;
    const std::int64_t b = inputRate;

    const std::int64_t newest = (b * k) / a;

    if (newest > written - 1)
        return false;

    auto first = (std::int64_t) std::ceil (((double) k / (double) a - 2.0 * halfLength) * (double) b);
    first = std::max (first, (std::int64_t) 0);
    first = std::max (first, written - ringSize);

    // The distance from input i to output k, in seconds times b × a, is exact as an integer.
    const double secondsScale = (double) (b * a);
    const std::int64_t distanceOfFirst = b * k - a * first;
    const std::int64_t mask = ringSize - 1;

    const auto weightAt = [&] (std::int64_t i) noexcept
    {
        const double seconds = (double) (distanceOfFirst - a * (i - first)) / secondsScale;
        return kernelAt ((seconds - halfLength) / halfLength);
    };

    double accLeft = 0.0;
    double accRight = 0.0;
    std::int64_t i = first;

    for (; i + 3 <= newest; i += 4)
    {
        const double w0 = weightAt (i);
        const double w1 = weightAt (i + 1);
        const double w2 = weightAt (i + 2);
        const double w3 = weightAt (i + 3);
        const auto s0 = (size_t) (i & mask);
        const auto s1 = (size_t) ((i + 1) & mask);
        const auto s2 = (size_t) ((i + 2) & mask);
        const auto s3 = (size_t) ((i + 3) & mask);

        accLeft += w0 * ringLeft[s0];
        accLeft += w1 * ringLeft[s1];
        accLeft += w2 * ringLeft[s2];
        accLeft += w3 * ringLeft[s3];
        accRight += w0 * ringRight[s0];
        accRight += w1 * ringRight[s1];
        accRight += w2 * ringRight[s2];
        accRight += w3 * ringRight[s3];
    }

    for (; i <= newest; ++i)
    {
        const double w = weightAt (i);
        const auto slot = (size_t) (i & mask);
        accLeft += w * ringLeft[slot];
        accRight += w * ringRight[slot];
    }

    left = gain * accLeft;
    right = gain * accRight;
    ++produced;
    return true;
}

double RateConverter::kernelAt (double u) const noexcept
{
    if (u <= -1.0 || u >= 1.0)
        return 0.0;

    const double p = (u + 1.0) * tableResolution;
    const auto j = (size_t) p;
    return kernel[j] + (kernel[j + 1] - kernel[j]) * (p - (double) j);
}
