#include "engine/RateConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The design the engine uses for both of its converters.
constexpr double halfWidthPeriods = 10.0;
constexpr double cutoff = 0.46;
constexpr double kaiserBeta = 7.5;

RateConverter makeConverter (int inputRate, int outputRate)
{
    RateConverter converter;
    converter.prepare (inputRate, outputRate, halfWidthPeriods, cutoff, kaiserBeta);
    return converter;
}

struct RatePair
{
    int inputRate;
    int outputRate;
};

std::ostream& operator<< (std::ostream& os, const RatePair& pair)
{
    return os << pair.inputRate << " Hz to " << pair.outputRate << " Hz";
}

// Every pairing of a common host rate with the three internal rates, in both directions.
const RatePair ratePairs[] = {
    { 48000, 44100 },
    { 44100, 48000 },
    { 48000, 22050 },
    { 22050, 48000 },
    { 44100, 96000 },
    { 96000, 44100 },
    { 48000, 96000 },
    { 96000, 48000 },
    { 192000, 22050 },
    { 22050, 192000 },
    { 88200, 44100 },
};

int lowerRate (const RatePair& pair) { return std::min (pair.inputRate, pair.outputRate); }

// Pushes the input one pair at a time and pops everything each push makes available, as the
// engine's input side does. Both channels carry the same signal; the left one is returned.
std::vector<double> convert (RateConverter& converter, const std::vector<double>& input)
{
    std::vector<double> output;
    output.reserve ((size_t) ((double) input.size() * converter.getOutputRate() / converter.getInputRate()) + 2);

    for (double x : input)
    {
        converter.push (x, x);
        double left = 0.0, right = 0.0;
        while (converter.pop (left, right))
            output.push_back (left);
    }

    return output;
}

std::vector<double> sine (double frequency, int rate, int length)
{
    std::vector<double> signal ((size_t) length);
    for (int n = 0; n < length; ++n)
        signal[(size_t) n] = std::sin (2.0 * pi * frequency * n / rate);
    return signal;
}

struct SineFit
{
    double amplitude;
    double phase; // radians, of sin (2 pi f t + phase)
    double residualRms;
};

// Least-squares fit of a sine of known frequency to signal[from..], sampled at rate.
SineFit fitSine (const std::vector<double>& signal, size_t from, double frequency, int rate)
{
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

    for (size_t k = from; k < signal.size(); ++k)
    {
        const double t = 2.0 * pi * frequency * (double) k / rate;
        const double s = std::sin (t), c = std::cos (t);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += signal[k] * s;
        yc += signal[k] * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;

    double residual = 0.0;
    for (size_t k = from; k < signal.size(); ++k)
    {
        const double t = 2.0 * pi * frequency * (double) k / rate;
        const double e = signal[k] - a * std::sin (t) - b * std::cos (t);
        residual += e * e;
    }

    return { std::hypot (a, b), std::atan2 (b, a), std::sqrt (residual / (double) (signal.size() - from)) };
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Output instants far enough in for the kernel to lie entirely over pushed input.
size_t settledFrom (const RatePair& pair) { return (size_t) (4 * halfWidthPeriods * pair.outputRate / lowerRate (pair)) + 8; }
} // namespace

TEST (BesselI0, MatchesReferenceValues)
{
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520084, 1e-15);
    EXPECT_NEAR (besselI0 (7.5), 268.16131151518937, 268.0 * 1e-14);
    EXPECT_EQ (besselI0 (-3.0), besselI0 (3.0));
}

TEST (RateConverter, EqualRatesPassPairsThroughUnchanged)
{
    RateConverter unprepared;
    RateConverter prepared = makeConverter (44100, 44100);

    for (auto* converter : { &unprepared, &prepared })
    {
        EXPECT_TRUE (converter->isPassThrough());

        double left = 7.0, right = 7.0;
        EXPECT_FALSE (converter->pop (left, right)) << "nothing pushed yet";
        EXPECT_EQ (left, 7.0) << "a failed pop leaves its outputs alone";

        converter->push (0.123456789012345, -0.987654321098765);
        ASSERT_TRUE (converter->pop (left, right)) << "no delay when the rates match";
        EXPECT_EQ (left, 0.123456789012345);
        EXPECT_EQ (right, -0.987654321098765);
        EXPECT_FALSE (converter->pop (left, right)) << "one pair in, one pair out";

        converter->push (1.0, 2.0);
        converter->push (3.0, 4.0);
        ASSERT_TRUE (converter->pop (left, right));
        EXPECT_EQ (left, 3.0) << "an unpopped pair is replaced by the next";
        EXPECT_EQ (right, 4.0);
        EXPECT_FALSE (converter->pop (left, right));
    }
}

TEST (RateConverter, RingHoldsTheKernelSpan)
{
    struct Case
    {
        RatePair rates;
        int ringSize;
    };

    const Case cases[] = {
        { { 48000, 44100 }, 32 },
        { { 44100, 48000 }, 32 },
        { { 192000, 22050 }, 256 },
    };

    for (const auto& c : cases)
    {
        const auto converter = makeConverter (c.rates.inputRate, c.rates.outputRate);
        EXPECT_EQ (converter.getRingSize(), c.ringSize) << c.rates;
        EXPECT_DOUBLE_EQ (converter.getHalfLength(), halfWidthPeriods / lowerRate (c.rates)) << c.rates;
    }
}

TEST (RateConverter, KernelTableFollowsTheWindowedSinc)
{
    const auto converter = makeConverter (48000, 44100);
    const auto& kernel = converter.getKernel();
    ASSERT_EQ (kernel.size(), (size_t) RateConverter::kernelTableSize);

    // f / in scales the kernel; at u = 0 both sinc and window are 1.
    const double f = 2.0 * cutoff * 44100.0;
    EXPECT_DOUBLE_EQ (kernel[RateConverter::tablePointsPerUnit], f / 48000.0);

    // At u = -1 the window has fallen to 1 / I0(beta), not to 0, and the sinc is 20 × 0.46
    // periods out: the first entry is small and negative.
    const double x = -2.0 * halfWidthPeriods * cutoff;
    const double expectedFirst = (f / 48000.0) * std::sin (pi * x) / (pi * x) / besselI0 (kaiserBeta);
    EXPECT_NEAR (kernel.front(), expectedFirst, 1e-18);
    EXPECT_LT (kernel.front(), -6e-5);

    EXPECT_EQ (kernel.back(), 0.0) << "beyond u = 1 the window is 0";

    for (int i = 1; i <= RateConverter::tablePointsPerUnit; ++i)
        ASSERT_EQ (kernel[(size_t) (RateConverter::tablePointsPerUnit - i)], kernel[(size_t) (RateConverter::tablePointsPerUnit + i)])
            << "the kernel is symmetric, so the converter's phase is linear (entry " << i << ")";
}

class RateConverterPairs : public ::testing::TestWithParam<RatePair>
{
};

TEST_P (RateConverterPairs, PopsPerPushFollowTheRateRatio)
{
    const auto rates = GetParam();
    auto converter = makeConverter (rates.inputRate, rates.outputRate);

    double left = 0.0, right = 0.0;
    converter.push (0.0, 0.0);
    EXPECT_TRUE (converter.pop (left, right)) << "the first push already yields the first output";

    converter.reset();
    std::int64_t pops = 0;
    const std::int64_t pushes = 10 * (std::int64_t) rates.inputRate + 12345;

    for (std::int64_t n = 0; n < pushes; ++n)
    {
        converter.push (0.0, 0.0);
        while (converter.pop (left, right))
            ++pops;
    }

    // Output k needs input up to (in × k) / out, so after N pushes exactly
    // ceil (N × out / in) outputs are available.
    const std::int64_t expected = (pushes * rates.outputRate + rates.inputRate - 1) / rates.inputRate;
    EXPECT_EQ (pops, expected) << pushes << " pushes at " << rates;
}

TEST_P (RateConverterPairs, ConstantInputSettlesAtUnity)
{
    const auto rates = GetParam();
    auto converter = makeConverter (rates.inputRate, rates.outputRate);
    const auto output = convert (converter, std::vector<double> ((size_t) rates.inputRate / 2, 1.0));

    double worst = 0.0;
    for (size_t k = settledFrom (rates); k < output.size(); ++k)
        worst = std::max (worst, std::abs (output[k] - 1.0));

    EXPECT_LT (worst, 1e-4) << "largest deviation from 1: " << worst << " (" << toDb (1.0 + worst) << " dB)";
}

TEST_P (RateConverterPairs, PassBandSineKeepsItsLevelAndGainsNothing)
{
    const auto rates = GetParam();

    for (double fraction : { 0.02, 0.1, 0.3 })
    {
        const double frequency = fraction * lowerRate (rates);
        auto converter = makeConverter (rates.inputRate, rates.outputRate);
        const auto output = convert (converter, sine (frequency, rates.inputRate, rates.inputRate / 2));
        const auto fit = fitSine (output, settledFrom (rates), frequency, rates.outputRate);

        EXPECT_NEAR (toDb (fit.amplitude), 0.0, 0.002) << frequency << " Hz at " << rates;
        EXPECT_LT (toDb (fit.residualRms * std::sqrt (2.0) / fit.amplitude), -75.0)
            << "images, aliases and noise beside a " << frequency << " Hz tone at " << rates;
    }
}

TEST_P (RateConverterPairs, DelaysByTenPeriodsOfTheLowerRate)
{
    const auto rates = GetParam();
    const double frequency = 0.02 * lowerRate (rates);
    auto converter = makeConverter (rates.inputRate, rates.outputRate);
    const auto output = convert (converter, sine (frequency, rates.inputRate, rates.inputRate / 2));
    const auto fit = fitSine (output, settledFrom (rates), frequency, rates.outputRate);

    double delaySeconds = -fit.phase / (2.0 * pi * frequency);
    if (delaySeconds < 0.0)
        delaySeconds += 1.0 / frequency;

    EXPECT_NEAR (delaySeconds * lowerRate (rates), halfWidthPeriods, 1e-4)
        << "delay in samples of " << lowerRate (rates) << " Hz at " << rates;
}

INSTANTIATE_TEST_SUITE_P (HostAndInternalRates, RateConverterPairs, ::testing::ValuesIn (ratePairs));

TEST (RateConverter, TonesAboveTheLowerNyquistFrequencyAreRemoved)
{
    struct Case
    {
        RatePair rates;
        double frequency; // above the output's Nyquist frequency
        double minimumAttenuationDb;
    };

    // The pass band ends at 0.46 of the lower rate; from 0.6 of it the stop band is deep.
    // Between the two lies the transition band: 48 kHz input holds nothing above 24 kHz, so
    // there a tone above 22.05 kHz is only partly removed.
    const Case cases[] = {
        { { 48000, 44100 }, 23500.0, 25.0 },
        { { 96000, 44100 }, 0.6 * 44100, 85.0 },
        { { 88200, 44100 }, 0.6 * 44100, 85.0 },
        { { 96000, 44100 }, 0.7 * 44100, 75.0 },
        { { 96000, 48000 }, 0.7 * 48000, 75.0 },
        { { 48000, 22050 }, 0.7 * 22050, 75.0 },
        { { 192000, 22050 }, 0.9 * 22050, 80.0 },
    };

    for (const auto& c : cases)
    {
        auto converter = makeConverter (c.rates.inputRate, c.rates.outputRate);
        const auto output = convert (converter, sine (c.frequency, c.rates.inputRate, c.rates.inputRate / 2));

        double power = 0.0;
        const auto from = settledFrom (c.rates);
        for (size_t k = from; k < output.size(); ++k)
            power += output[k] * output[k];
        const double rms = std::sqrt (power / (double) (output.size() - from));

        EXPECT_LT (toDb (rms * std::sqrt (2.0)), -c.minimumAttenuationDb) << c.frequency << " Hz at " << c.rates;
    }
}

TEST (RateConverter, ResetStartsAfresh)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> input (3000);
    for (auto& x : input)
        x = noise (random);

    auto fresh = makeConverter (48000, 44100);
    const auto expected = convert (fresh, input);

    auto used = makeConverter (48000, 44100);
    convert (used, std::vector<double> (777, 0.5));
    used.reset();

    EXPECT_EQ (convert (used, input), expected);
}

TEST (RateConverter, ChainedAsTheEngineUsesThemTheOutputIsNeverStarved)
{
    // Host rate to internal rate, one network sample per popped pair, back to the host rate
    // with one pop per host sample: from the very first sample a pair must be ready.
    const RatePair hostAndInternal[] = {
        { 48000, 44100 },
        { 48000, 22050 },
        { 48000, 96000 },
        { 44100, 96000 },
        { 44100, 22050 },
        { 192000, 22050 },
        { 22050, 96000 },
    };

    for (const auto& rates : hostAndInternal)
    {
        auto input = makeConverter (rates.inputRate, rates.outputRate);
        auto output = makeConverter (rates.outputRate, rates.inputRate);
        int misses = 0;

        for (int n = 0; n < 3 * rates.inputRate; ++n)
        {
            input.push (0.25, -0.25);
            double u = 0.0, v = 0.0;
            while (input.pop (u, v))
                output.push (u, v);

            double left = 0.0, right = 0.0;
            misses += output.pop (left, right) ? 0 : 1;
        }

        EXPECT_EQ (misses, 0) << "host samples without a wet sample, host and internal rate " << rates;
    }
}

namespace
{
// Noise on both channels (different on each) followed by silence of both signs, as a
// reverb's input ends; returned as the raw bits of every output value, left then right.
// Once on the way the caller pushes more than the ring holds before popping again.
std::vector<std::uint64_t> outputBits (RateConverter& converter, int inputLength)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<std::uint64_t> bits;

    for (int n = 0; n < inputLength; ++n)
    {
        const bool silent = n > inputLength / 2;
        const double left = silent ? -0.0 : noise (random);
        const double right = silent ? 0.0 : noise (random);
        converter.push (left, right);

        const bool backlog = n >= inputLength / 4 && n < inputLength / 4 + 3 * converter.getRingSize();
        double u = 0.0, v = 0.0;
        while (! backlog && converter.pop (u, v))
        {
            std::uint64_t b[2];
            std::memcpy (b, &u, sizeof (double));
            std::memcpy (b + 1, &v, sizeof (double));
            bits.insert (bits.end(), b, b + 2);
        }
    }

    return bits;
}
} // namespace

TEST (RateConverterWeightTable, GivesTheBitsOfTheKernelLookup)
{
    for (const auto& rates : ratePairs)
    {
        auto tabulated = makeConverter (rates.inputRate, rates.outputRate);
        auto lookedUp = makeConverter (rates.inputRate, rates.outputRate);
        ASSERT_TRUE (tabulated.usesWeightTable()) << rates;
        lookedUp.dropWeightTable();
        ASSERT_FALSE (lookedUp.usesWeightTable()) << rates;

        const int length = rates.inputRate / 5;
        const auto expected = outputBits (lookedUp, length);
        const auto actual = outputBits (tabulated, length);
        ASSERT_EQ (actual.size(), expected.size()) << rates;

        const auto mismatch = std::mismatch (actual.begin(), actual.end(), expected.begin());
        EXPECT_TRUE (mismatch.first == actual.end())
            << "output value " << (mismatch.first - actual.begin()) << " of " << actual.size() << " differs in its bits at " << rates;
    }
}

TEST (RateConverterWeightTable, StaysWithinItsCapAndOddRatesLookTheirWeightsUp)
{
    struct Case
    {
        RatePair rates;
        std::int64_t phases;
        bool tabulated;
    };

    // The phases repeat after outputRate / gcd (inputRate, outputRate) outputs. 47,999 Hz
    // shares only a factor of 7 with 44,100 Hz: thousands of phases, too many to tabulate.
    const Case cases[] = {
        { { 48000, 44100 }, 147, true },
        { { 44100, 48000 }, 160, true },
        { { 48000, 22050 }, 147, true },
        { { 22050, 48000 }, 320, true },
        { { 192000, 44100 }, 147, true },
        { { 44100, 192000 }, 640, true },
        { { 192000, 22050 }, 147, true },
        { { 22050, 192000 }, 1280, true },
        { { 88200, 96000 }, 160, true },
        { { 47999, 44100 }, 6300, false },
        { { 44100, 47999 }, 6857, false },
        { { 47999, 22050 }, 3150, false },
        { { 96000, 96000 }, 1, false },
    };

    for (const auto& c : cases)
    {
        const auto converter = makeConverter (c.rates.inputRate, c.rates.outputRate);
        EXPECT_EQ (converter.getNumPhases(), c.phases) << c.rates;
        EXPECT_EQ (converter.usesWeightTable(), c.tabulated) << c.rates;
        EXPECT_LE (converter.getWeightTableBytes(), RateConverter::maxWeightTableBytes) << c.rates;
    }

    // At a 48 kHz host both converters of every quality together add little to the engine.
    for (int internalRate : { 22050, 44100, 96000 })
    {
        const auto in = makeConverter (48000, internalRate);
        const auto out = makeConverter (internalRate, 48000);
        EXPECT_LE (in.getWeightTableBytes() + out.getWeightTableBytes(), (size_t) 128 * 1024)
            << "weight tables for 48 kHz and " << internalRate << " Hz, in bytes";
    }
}
