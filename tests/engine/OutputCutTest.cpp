#include "NetworkTestSupport.h"

#include "engine/OutputCutCurves.h"

#include <gtest/gtest.h>

#include <complex>

using namespace networktest;

namespace
{
// |H| in dB of an impulse response at one frequency, by a direct DFT.
double magnitudeDb (const std::vector<double>& h, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    const auto w = 2.0 * pi * frequency / rate;

    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * static_cast<double> (n));

    return 20.0 * std::log10 (std::abs (sum));
}

// The analogue prototypes seen through the bilinear transform with the corner pre-warped,
// which is what the sections must realise.
double warped (double frequency, double rate) { return std::tan (pi * frequency / rate); }

double firstOrderHighPassDb (double f, double corner, double rate)
{
    const auto x = warped (f, rate), k = warped (corner, rate);
    return 10.0 * std::log10 (x * x / (x * x + k * k));
}

double firstOrderLowPassDb (double f, double corner, double rate)
{
    const auto x = warped (f, rate), k = warped (corner, rate);
    return 10.0 * std::log10 (k * k / (x * x + k * k));
}

double secondOrderHighPassDb (double f, double corner, double q, double rate)
{
    const auto o = warped (f, rate) / warped (corner, rate);
    return 10.0 * std::log10 (o * o * o * o / ((1.0 - o * o) * (1.0 - o * o) + o * o / (q * q)));
}

double limitCorner (double x, double low, double rate)
{
    return x > 0.49 * rate ? 0.49 * rate : (x < low ? low : x);
}

template <typename Section>
std::vector<double> impulseResponse (Section a, Section b, int length)
{
    std::vector<double> h (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        h[static_cast<size_t> (i)] = b.process (a.process (i == 0 ? 1.0 : 0.0));
    return h;
}
} // namespace

TEST (OutputCutCurves, giveTheKnotValuesAtTheKnotsAndTheEndValuesBeyond)
{
    double f1, f2, fb, q;

    hiCutCurve (12000.0, f1, f2);
    EXPECT_DOUBLE_EQ (f1, 0.5876 * 12000.0);
    EXPECT_DOUBLE_EQ (f2, 1.471 * 12000.0);

    hiCutCurve (1000.0, f1, f2);
    EXPECT_DOUBLE_EQ (f1, 491.0);
    EXPECT_DOUBLE_EQ (f2, 1982.0);

    hiCutCurve (200.0, f1, f2);
    EXPECT_DOUBLE_EQ (f1, 0.491 * 200.0) << "below the first knot the first ratio holds";
    EXPECT_DOUBLE_EQ (f2, 1.982 * 200.0);

    hiCutCurve (20000.0, f1, f2);
    EXPECT_DOUBLE_EQ (f1, 0.8595 * 20000.0) << "beyond the last knot the last ratio holds";
    EXPECT_DOUBLE_EQ (f2, 1.108 * 20000.0);

    loCutCurve (20.0, f1, fb, q);
    EXPECT_DOUBLE_EQ (f1, 2.715 * 20.0);
    EXPECT_DOUBLE_EQ (fb, 35.5);
    EXPECT_DOUBLE_EQ (q, 1.065);

    loCutCurve (200.0, f1, fb, q);
    EXPECT_DOUBLE_EQ (f1, 2.312 * 200.0);
    EXPECT_DOUBLE_EQ (fb, 91.1);
    EXPECT_DOUBLE_EQ (q, 0.811);

    loCutCurve (10000.0, f1, fb, q);
    EXPECT_DOUBLE_EQ (f1, 15880.0);
    EXPECT_DOUBLE_EQ (fb, 91.0);
    EXPECT_DOUBLE_EQ (q, 0.8);
}

TEST (OutputCutCurves, interpolateInTheLogarithmOfTheFrequency)
{
    double f1, f2, fb, q;

    // Halfway in log frequency between two knots gives the mean of their values.
    const auto between = std::sqrt (2000.0 * 3000.0);
    hiCutCurve (between, f1, f2);
    EXPECT_NEAR (f1 / between, 0.5 * (0.5015 + 0.4993), 1e-12);
    EXPECT_NEAR (f2 / between, 0.5 * (1.8455 + 1.8537), 1e-12);

    const auto lowBetween = std::sqrt (30.0 * 50.0);
    loCutCurve (lowBetween, f1, fb, q);
    EXPECT_NEAR (f1 / lowBetween, 0.5 * (2.715 + 2.486), 1e-12);
    EXPECT_NEAR (fb, 0.5 * (35.5 + 45.4), 1e-12);
    EXPECT_NEAR (q, 0.5 * (1.065 + 0.895), 1e-12);

    // A quarter of the way from 100 Hz to 150 Hz.
    const auto quarter = 100.0 * std::pow (1.5, 0.25);
    loCutCurve (quarter, f1, fb, q);
    EXPECT_NEAR (fb, 76.2 + 0.25 * (86.1 - 76.2), 1e-12);
}

struct CutCase
{
    double setFrequency;
    double rate;
};

class OutputCutResponse : public ::testing::TestWithParam<CutCase>
{
};

// Each section's magnitude, measured from its impulse response, matches the first-order or
// cookbook response at the corner the curve gives, clamped to the band the rate allows.
TEST_P (OutputCutResponse, loCutSectionsMatchTheirAnalyticResponses)
{
    const auto [setFrequency, rate] = GetParam();
    ReverbNetwork<double> network;
    network.prepare (rate);
    network.loCutLog = std::log (setFrequency);
    network.updateOutputFilters();

    double f1, fb, q;
    loCutCurve (setFrequency, f1, fb, q);
    const auto corner1 = limitCorner (f1, 2.0, rate);
    const auto corner2 = limitCorner (fb, 5.0, rate);

    const auto length = static_cast<int> (rate * 0.5);
    const auto h1 = impulseResponse (network.loCutStage1.channel (0), ReverbNetwork<double>::FirstOrderSection {}, length);
    const auto h2 = impulseResponse (network.loCutStage2.channel (1), ReverbNetwork<double>::BiquadSection {}, length);

    for (const double ratio : { 0.25, 0.5, 1.0, 2.0, 4.0 })
    {
        for (const auto& [h, corner, isBiquad] : { std::tuple { &h1, corner1, false }, std::tuple { &h2, corner2, true } })
        {
            const auto f = std::min (corner * ratio, 0.45 * rate);
            const auto expected = isBiquad ? secondOrderHighPassDb (f, corner, q, rate) : firstOrderHighPassDb (f, corner, rate);
            EXPECT_NEAR (magnitudeDb (*h, f, rate), expected, 0.01)
                << (isBiquad ? "second-order" : "first-order") << " high-pass of a " << setFrequency << " Hz lo cut at " << f << " Hz, " << rate << " Hz rate";
        }
    }
}

TEST_P (OutputCutResponse, hiCutSectionsMatchTheirAnalyticResponses)
{
    const auto [setFrequency, rate] = GetParam();
    const auto hiCut = setFrequency * 20.0 > 19998.0 ? 19998.0 : setFrequency * 20.0;
    ReverbNetwork<double> network;
    network.prepare (rate);
    network.hiCutLog = std::log (hiCut);
    network.updateOutputFilters();

    double f1, f2;
    hiCutCurve (hiCut, f1, f2);
    const auto corners = std::make_pair (limitCorner (f1, 2.0, rate), limitCorner (f2, 2.0, rate));
    const auto length = static_cast<int> (rate * 0.05);
    const auto h = impulseResponse (network.hiCutStage1.channel (0), network.hiCutStage2.channel (0), length);

    for (const double f : { 50.0, 0.5 * corners.first, corners.first, corners.second, 0.3 * rate, 0.45 * rate })
    {
        const auto expected = firstOrderLowPassDb (f, corners.first, rate) + firstOrderLowPassDb (f, corners.second, rate);
        EXPECT_NEAR (magnitudeDb (h, f, rate), expected, 0.01) << "hi cut at " << hiCut << " Hz, measured at " << f << " Hz, " << rate << " Hz rate";
    }
}

INSTANTIATE_TEST_SUITE_P (SetFrequencies,
                          OutputCutResponse,
                          ::testing::Values (CutCase { 21.0, 44100.0 },
                                             CutCase { 100.0, 22050.0 },
                                             CutCase { 600.0, 44100.0 },
                                             CutCase { 1000.0, 96000.0 },
                                             CutCase { 10000.0, 22050.0 },
                                             CutCase { 10000.0, 96000.0 }));

// At 22.05 kHz the corners stop at 0.49 times the rate: the default 12 kHz hi cut has its
// second corner moved from 17652 Hz to 10804.5 Hz.
TEST (OutputCutLimits, cornersStopBelowHalfTheRate)
{
    ReverbNetwork<double> network;
    network.prepare (22050.0);
    network.hiCutLog = std::log (12000.0);
    network.updateOutputFilters();

    ReverbNetwork<double>::FirstOrderSection expected;
    const auto k = std::tan (pi * 10804.5 / 22050.0);
    expected.b0 = k / (k + 1.0);
    expected.a1 = (k - 1.0) / (k + 1.0);
    EXPECT_NEAR (network.hiCutStage2.channel (0).b0, expected.b0, 1e-15);
    EXPECT_NEAR (network.hiCutStage2.channel (1).a1, expected.a1, 1e-15);

    // A lo cut of 10 kHz puts its first corner at 15.88 kHz, above the limit as well.
    network.loCutLog = std::log (10000.0);
    network.updateOutputFilters();
    const auto kl = std::tan (pi * 10804.5 / 22050.0);
    EXPECT_NEAR (network.loCutStage1.channel (0).b0, 1.0 / (kl + 1.0), 1e-15);
}

//==============================================================================
class OutputCutMotion : public ::testing::TestWithParam<double>
{
protected:
    static NetworkSettings cuts (double loCut, double hiCut)
    {
        auto s = settingsWith (2, 1.8);
        s.loCut = loCut;
        s.hiCut = hiCut;
        return s;
    }

    static void runSilence (ReverbNetwork<double>& network, int calls)
    {
        for (int i = 0; i < calls; ++i)
        {
            double l, r;
            network.process (0.0, 0.0, l, r);
        }
    }
};

// A decade takes 35 glide steps of a quarter of the remaining log distance and a snap: the
// target is reached exactly at the 36th step, 1152 calls after the change.
TEST_P (OutputCutMotion, aDecadeJumpArrivesAtTheThirtySixthGlideStep)
{
    const auto rate = GetParam();
    auto network = makeNetwork<double> (rate, cuts (100.0, 10000.0));
    network->configure (cuts (1000.0, 1000.0));

    int loArrival = 0, hiArrival = 0, updates = 0;
    auto lastCoefficient = network->loCutStage1.channel (0).a1;

    for (int call = 1; call <= 2000; ++call)
    {
        runSilence (*network, 1);

        if (loArrival == 0 && network->loCutLog == network->loCutLogTarget)
            loArrival = call;
        if (hiArrival == 0 && network->hiCutLog == network->hiCutLogTarget)
            hiArrival = call;
        if (network->loCutStage1.channel (0).a1 != lastCoefficient)
        {
            ++updates;
            lastCoefficient = network->loCutStage1.channel (0).a1;
            EXPECT_EQ (call % 32, 0) << "coefficients change only on a glide step";
        }
    }

    EXPECT_EQ (loArrival, 1152) << "lo cut 100 Hz -> 1 kHz at " << rate << " Hz";
    EXPECT_EQ (hiArrival, 1152) << "hi cut 10 kHz -> 1 kHz at " << rate << " Hz";
    EXPECT_EQ (updates, 36);
}

// Switching a cut out fades it with a 3 ms time constant and snaps to 0 once within 1e-5:
// after 3 ms x ln 100000 = 34.5 ms at every rate.
TEST_P (OutputCutMotion, aCrossfadeSnapsToZeroAfterAbout34Point5Milliseconds)
{
    const auto rate = GetParam();
    auto network = makeNetwork<double> (rate, cuts (200.0, 5000.0));
    ASSERT_EQ (network->loCutMix, 1.0);
    network->configure (cuts (20.0, 20000.0));

    int loOut = 0, hiOut = 0;
    for (int call = 1; call <= static_cast<int> (rate * 0.05); ++call)
    {
        runSilence (*network, 1);
        if (loOut == 0 && network->loCutMix == 0.0)
            loOut = call;
        if (hiOut == 0 && network->hiCutMix == 0.0)
            hiOut = call;
    }

    EXPECT_NEAR (loOut / rate * 1000.0, 34.54, 0.05) << "lo cut fade-out, ms, at " << rate << " Hz";
    EXPECT_NEAR (hiOut / rate * 1000.0, 34.54, 0.05) << "hi cut fade-out, ms, at " << rate << " Hz";

    // The frequencies glide to the "out" positions on their own schedule.
    runSilence (*network, 32 * 40);
    EXPECT_EQ (network->loCutLog, std::log (20.0));
    EXPECT_EQ (network->hiCutLog, std::log (20000.0));
}

INSTANTIATE_TEST_SUITE_P (InternalRates, OutputCutMotion, ::testing::ValuesIn (internalRates));

TEST (OutputCutThresholds, glideAndCrossfadeSnapAtTheirThresholds)
{
    auto network = makeNetwork<double> (44100.0, settingsWith (2, 1.8));
    const auto start = network->hiCutLog;

    // Within 1e-4 in log frequency the glide snaps; beyond, it moves a quarter.
    network->hiCutLogTarget = start + 0.9e-4;
    for (int i = 0; i < 32; ++i)
    {
        double l, r;
        network->process (0.0, 0.0, l, r);
    }
    EXPECT_EQ (network->hiCutLog, network->hiCutLogTarget);

    network->hiCutLogTarget = network->hiCutLog + 1.1e-4;
    const auto before = network->hiCutLog;
    for (int i = 0; i < 32; ++i)
    {
        double l, r;
        network->process (0.0, 0.0, l, r);
    }
    EXPECT_DOUBLE_EQ (network->hiCutLog, before + 0.25 * 1.1e-4);

    // A crossfade this close to its target snaps at the next call.
    network->hiCutMix = 1.0 - 0.9e-5 / (1.0 - network->mixSmoothing);
    double l, r;
    network->process (0.0, 0.0, l, r);
    EXPECT_EQ (network->hiCutMix, 1.0);

    network->hiCutMix = 1.0 - 2e-5 / (1.0 - network->mixSmoothing);
    network->process (0.0, 0.0, l, r);
    EXPECT_LT (network->hiCutMix, 1.0);
}

// A cut whose fade has reached 0 is skipped and its states are cleared at the next glide
// step; switched in again it starts from silence.
TEST (OutputCutThresholds, aFadedOutCutForgetsItsStates)
{
    auto s = settingsWith (2, 1.8);
    s.diffusion = 0.0;
    s.loCut = 300.0;
    s.hiCut = 20000.0;
    auto network = makeNetwork<double> (44100.0, s);

    for (int i = 0; i < 2000; ++i)
    {
        double l, r;
        network->process (i < 50 ? 0.5 : 0.0, 0.0, l, r);
    }
    ASSERT_NE (network->loCutStage1.channel (0).y1, 0.0);

    s.loCut = 20.0;
    network->configure (s);
    for (int i = 0; i < 44100 / 10; ++i)
    {
        double l, r;
        network->process (0.0, 0.0, l, r);
    }

    EXPECT_EQ (network->loCutMix, 0.0);
    EXPECT_EQ (network->loCutStage1.channel (0).x1, 0.0);
    EXPECT_EQ (network->loCutStage1.channel (0).y1, 0.0);
    EXPECT_EQ (network->loCutStage2.channel (1).z1, 0.0);
    EXPECT_EQ (network->loCutStage2.channel (1).z2, 0.0);
}
