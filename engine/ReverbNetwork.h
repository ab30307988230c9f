#pragma once

#include "engine/CodePath.h"
#include "engine/DelayLine.h"
#include "engine/EarlyTaps.h"
#include "engine/LateLines.h"
#include "engine/NetworkSettings.h"
#include "engine/SimdLanes.h"
#include "engine/StereoDelayLine.h"
#include "engine/StereoSections.h"
#include "engine/TapSources.h"

#include <cmath>
#include <cstdint>

// The stereo delay network of the reverb, once on double and once on float samples. It is a
// plain record of lines, taps, gains, coefficients and states that the engine drives and the
// tests inspect, so its members are public.
//
// Life cycle: construct, prepare (the only call that allocates), configure, then process once
// per internal-rate sample, or processBlock for up to maxBlock of them at once. configure may
// run between any two process calls while audio plays: it rewrites lengths, counts, gains and
// coefficients but never line contents, write positions, filter states or oscillator phases.
// reset silences everything and keeps the configuration.
//
// Outside the late lines every stage treats the two channels alike, so it runs them as the two
// lanes of one vector: their delay lines are stereo lines of (left, right) frames and their
// filter sections stereo sections, each channel with the bits it would get on its own.
//
// In the float build every sample, gain, coefficient and state is single precision except the
// oscillator phases and increments, each comb's lossGain and the output cut filters' log
// frequencies, crossfade amounts and smoothing, which stay double. configure computes in
// double throughout and rounds when it stores.
template <typename Sample>
class ReverbNetwork final
{
public:
    static constexpr int numChannels = 2;
    static constexpr int maxTapSources = TapSources<Sample>::numSources;
    static constexpr int maxInputDiffuserStages = 4;
    static constexpr int maxEarlyTaps = EarlyTaps<Sample>::maxTaps;
    static constexpr int maxMainLines = 16;
    static constexpr int maxExtraLines = 6;
    static constexpr int numCombSlots = maxMainLines + maxExtraLines;
    static constexpr int firstExtraSlot = maxMainLines;
    static constexpr int maxOutputDiffuserStages = 8;
    static constexpr int numOctaveBands = 7;
    static_assert (maxMainLines == LateLines<Sample>::maxMainLines && maxExtraLines == LateLines<Sample>::maxExtraLines);

    using Pair = kelm::simd::Pair<Sample>;
    using EarlyTap = typename EarlyTaps<Sample>::EarlyTap;

    using BiquadSection = ::BiquadSection<Sample>;
    using FirstOrderSection = ::FirstOrderSection<Sample>;

    // y = b0 x + b1 x1 + a1 y1: the recursive term is added.
    struct ColourFilter
    {
        Sample b0 = 1, b1 = 0, a1 = 0;
    };

    ReverbNetwork() = default;

    // Sizes every line for the internal rate and silences the network.
    void prepare (double rate);

    // Clears every line, state and phase; lets the output cut filters jump to their targets.
    void reset() noexcept;

    // Lays the network out from the settings and the room tuning. Allocates nothing.
    void configure (const NetworkSettings& settings) noexcept;

    // One internal-rate stereo sample in, one wet stereo sample out. avx2: the compilation
    // of the AVX2 path, for callers compiled for it (engine/CodePath.h).
    template <bool avx2 = false>
    void process (Sample inL, Sample inR, Sample& outL, Sample& outR) noexcept;

    // n (1 to maxBlock) samples at once: the same as n calls of process. Each stage before the
    // late lines runs all n samples, then the late lines, then each stage after them.
    static constexpr int maxBlock = LateLines<Sample>::maxBlock;
    template <bool avx2 = false>
    void processBlock (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int n) noexcept;

    // Recomputes the eight output cut sections from loCutLog, hiCutLog and sampleRate.
    void updateOutputFilters() noexcept;

    //==============================================================================
    double sampleRate = 44100.0;

    // The stereo lines hold both channels in (left, right) frames.
    StereoDelayLine<Sample> predelayLine;
    std::int32_t predelaySamples = 0;

    TapSources<Sample> tapSources;
    StereoDelayLine<Sample> inputDiffuser[maxInputDiffuserStages];
    std::int32_t inputDiffuserLength[maxInputDiffuserStages][numChannels] {};
    std::int32_t inputDiffuserStages = 0;

    EarlyTaps<Sample> earlyTaps;

    StereoDelayLine<Sample> modAllpassLine;
    Sample modAllpassCentre = 2;
    Sample modAllpassCoeff = 0;
    Sample modAllpassDepth = 0;
    double modLfoIncrement = 0.0;
    double modLfoPhase = 0.0;

    StereoDelayLine<Sample> echoLine;
    std::int32_t echoSamples = 2;
    bool echoOn = false;
    Sample echoFeedback = 0;
    Sample echoLevel = 0;
    Sample echoLowGain = 0;
    Sample echoMidGain = 0;
    Sample echoHighGain = 0;
    Sample echoLowState[numChannels] {};
    Sample echoHighState[numChannels] {};

    LateLines<Sample> lateLines;
    std::int32_t extraLineCount = 0;
    std::int32_t lateLineCount = 1;

    std::int32_t outputDiffuserStages = 0;
    Sample crossoverLowCoeff = 0;
    Sample crossoverHighCoeff = 0;

    StereoDelayLine<Sample> outputDiffuser[maxOutputDiffuserStages];
    std::int32_t outputDiffuserLength[numChannels][maxOutputDiffuserStages] {};
    Sample outputDiffuserCoeff = Sample (0.6);
    Sample outputModDepth = 0;
    Sample outputModStart[numChannels] {}; // the first stage's length less one, per channel
    double outputLfoIncrement = 0.0;
    double outputLfoPhase = 0.0;

    Sample widthDirect = 1;
    Sample widthCross = 0;
    Sample earlyDirect = 1;
    Sample earlyCross = 0;

    StereoBiquadSection<Sample> octaveEq[numOctaveBands];

    StereoFirstOrderSection<Sample> loCutStage1;
    StereoFirstOrderSection<Sample> hiCutStage1;
    StereoFirstOrderSection<Sample> hiCutStage2;
    StereoBiquadSection<Sample> loCutStage2;

    bool octaveEqOn = false;
    bool colourOn = false;
    ColourFilter colourFilter;
    Sample colourX1[numChannels] {};
    Sample colourY1[numChannels] {};

    double loCutLogTarget = 0.0;
    double hiCutLogTarget = 0.0;
    double loCutLog = 0.0;
    double hiCutLog = 0.0;
    double loCutMixTarget = 0.0;
    double hiCutMixTarget = 0.0;
    double loCutMix = 0.0;
    double hiCutMix = 0.0;
    double mixSmoothing = 0.01;
    std::int32_t filterUpdateCounter = 0;

    // The gains the chains multiply by on every sample, each again as a padded row of both
    // channels, so that the multiplies read them straight from memory. prepare and configure
    // fill them from the values above.
    struct PairedGains
    {
        static constexpr int row = Pair::paddedSize;
        alignas (16) Sample modAllpassCentre[row] {},
            modAllpassDepth[row] {},
            modAllpassCoeff[row] {},
            crossoverLowCoeff[row] {},
            crossoverHighCoeff[row] {},
            echoMidGain[row] {},
            echoLowGain[row] {},
            echoHighGain[row] {},
            echoFeedback[row] {},
            echoLevel[row] {},
            outputDiffuserCoeff[row] {},
            outputModDepth[row] {},
            widthDirect[row] {},
            widthCross[row] {},
            earlyDirect[row] {},
            earlyCross[row] {},
            colourB0[row] {},
            colourB1[row] {},
            colourA1[row] {};
    };
    PairedGains paired;

private:
    struct Layout;
    void configureInputPath (const Layout&) noexcept;
    void configureEarlyTaps (const Layout&) noexcept;
    void configureBandSplits (const Layout&) noexcept;
    void configureCounts (const Layout&) noexcept;
    void configureCombGroups (const Layout&) noexcept;
    void configureOutputDiffusers (const Layout&) noexcept;
    void configureColourFilter (const Layout&) noexcept;
    void configureOctaveEqualiser (const Layout&) noexcept;
    void configureModulation (const Layout&) noexcept;
    void configureEcho (const Layout&) noexcept;
    void configureWidth (const Layout&) noexcept;
    void configureOutputCutTargets (const Layout&) noexcept;
    void pairGains() noexcept;

    Pair runPredelayAndInputDiffusion (Pair input) noexcept;
    Pair runModulatedAllpass (Pair pre) noexcept;
    Pair runEcho (Pair diffused) noexcept;
    Pair runOutputDiffusers (Pair late) noexcept;
    Pair runColourFilter (Pair late) noexcept;
    Pair runOctaveEqualiser (Pair late) noexcept;
    Pair mixWidth (Pair late, Pair early) const noexcept;
    Pair runOutputCuts (Pair x) noexcept;
};

//==============================================================================
// The per-sample path is defined here, inline, so that the engine's sample loop compiles it
// into itself instead of calling it once per sample.
namespace ReverbNetworkSteps
{
inline constexpr double twoPi = 2.0 * 3.14159265358979323846;

// Moves an oscillator's phase (in cycles, wrapped at 1) on by its increment and gives the sine
// of the new phase.
inline double nextSine (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;

    return std::sin (twoPi * phase);
}

// One step of an allpass around a stereo line: y is what the line gives back this sample, x
// the input. Writes c y + x and returns y - c (c y + x).
template <typename Sample>
inline kelm::simd::Pair<Sample> allpass (StereoDelayLine<Sample>& line, kelm::simd::Pair<Sample> c, kelm::simd::Pair<Sample> y, kelm::simd::Pair<Sample> x) noexcept
{
    const auto v = c * y + x;
    line.write (v);
    return y - c * v;
}
} // namespace ReverbNetworkSteps

template <typename Sample>
template <bool avx2>
[[gnu::always_inline]] inline void ReverbNetwork<Sample>::process (Sample inL, Sample inR, Sample& outL, Sample& outR) noexcept
{
    processBlock<avx2> (&inL, &inR, &outL, &outR, 1);
}

template <typename Sample>
template <bool avx2>
[[gnu::always_inline]] inline void ReverbNetwork<Sample>::processBlock (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int n) noexcept
{
    // The stages meet only through these: the early sums and the late path's input before the
    // late lines, their output after them.
    Sample early[maxBlock][numChannels];
    Sample diffused[maxBlock][numChannels];
    Sample late[maxBlock][numChannels];

    // The early taps take the whole block after its writes, unless a tap reaches back so far
    // that a later write of the block would cover what it reads.
    const bool tapsInBlock = earlyTaps.blockFits (tapSources, n);

    for (int j = 0; j < n; ++j)
    {
        const auto pre = runPredelayAndInputDiffusion (Pair::make (inL[j], inR[j]));

        if (! tapsInBlock)
            earlyTaps.process (tapSources).store (early[j]);

        auto diffusedPair = runModulatedAllpass (pre);
        if (echoOn)
            diffusedPair = runEcho (diffusedPair);

        diffusedPair.store (diffused[j]);
    }

    if (tapsInBlock)
        earlyTaps.template processBlock<avx2> (tapSources, n, &early[0][0]);

    // The late lines add up with signs that follow their slot numbers, so the extra group
    // starts positive again.
    if constexpr (avx2)
        lateLines.processBlockAvx2 (diffused, late, n, crossoverLowCoeff, crossoverHighCoeff);
    else
        lateLines.processBlock (diffused, late, n, crossoverLowCoeff, crossoverHighCoeff);

    for (int j = 0; j < n; ++j)
    {
        auto wet = runOutputDiffusers (Pair::load (late[j]));
        if (colourOn)
            wet = runColourFilter (wet);
        if (octaveEqOn)
            wet = runOctaveEqualiser (wet);

        const auto out = runOutputCuts (mixWidth (wet, Pair::load (early[j])));
        outL[j] = out[0];
        outR[j] = out[1];
    }
}

template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runPredelayAndInputDiffusion (Pair input) noexcept
{
    // The diffuser's stages only feed the early taps; the late path takes the predelayed input.
    const auto coeff = Pair::broadcast (Sample (0.62));

    predelayLine.write (input);
    const auto pre = predelayLine.readAfterWrite (predelaySamples);
    tapSources.write (0, pre);

    auto x = pre;

#pragma GCC unroll 4
    for (int k = 0; k < inputDiffuserStages; ++k)
    {
        auto& line = inputDiffuser[k];
        x = ReverbNetworkSteps::allpass (line, coeff, line.readBeforeWrite (inputDiffuserLength[k][0], inputDiffuserLength[k][1]), x);
        tapSources.write (k + 1, x);
    }

    return pre;
}

// At the head of the late path, the channels in opposite phase.
template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runModulatedAllpass (Pair pre) noexcept
{
    const auto sine = static_cast<Sample> (ReverbNetworkSteps::nextSine (modLfoPhase, modLfoIncrement));
    const auto m = Pair::make (sine, -sine);
    const auto one = Pair::broadcast (Sample (1));

    const auto delay = maxLikeStd (Pair::loadPadded (paired.modAllpassCentre) + Pair::loadPadded (paired.modAllpassDepth) * m - one, one);
    return ReverbNetworkSteps::allpass (modAllpassLine, Pair::loadPadded (paired.modAllpassCoeff), modAllpassLine.readCubicBeforeWrite (delay), pre);
}

// Ping-pong: each line is fed by its own side and the other line's band-filtered output, and
// each side hears its own line. Lane c of the band states belongs to the filter feeding line c.
template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runEcho (Pair diffused) noexcept
{
    const auto out = echoLine.readBeforeWrite (echoSamples);
    const auto other = out.swapped();

    const auto low = Pair::load (echoLowState) + (other - Pair::load (echoLowState)) * Pair::loadPadded (paired.crossoverLowCoeff);
    const auto high = Pair::load (echoHighState) + (other - Pair::load (echoHighState)) * Pair::loadPadded (paired.crossoverHighCoeff);
    low.store (echoLowState);
    high.store (echoHighState);

    const auto band = (high - low) * Pair::loadPadded (paired.echoMidGain) + low * Pair::loadPadded (paired.echoLowGain) + (other - high) * Pair::loadPadded (paired.echoHighGain);
    echoLine.write (diffused + Pair::loadPadded (paired.echoFeedback) * band);

    return diffused + Pair::loadPadded (paired.echoLevel) * out;
}

// The first stage sweeps between its length and its length plus the depth, the channels in
// opposite phase. The oscillator runs even with no stages.
template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runOutputDiffusers (Pair late) noexcept
{
    const auto sine = static_cast<Sample> (ReverbNetworkSteps::nextSine (outputLfoPhase, outputLfoIncrement));

    if (outputDiffuserStages <= 0)
        return late;

    const auto coeff = Pair::loadPadded (paired.outputDiffuserCoeff);
    const auto allpass = [&coeff] (StereoDelayLine<Sample>& line, Pair y, Pair x)
    { return ReverbNetworkSteps::allpass (line, coeff, y, x); };

    const auto m = Pair::make (sine, -sine);
    const auto delay = (m + Pair::broadcast (Sample (1))) * Pair::loadPadded (paired.outputModDepth) * Pair::broadcast (Sample (0.5)) + Pair::load (outputModStart);
    auto x = allpass (outputDiffuser[0], outputDiffuser[0].readCubicBeforeWrite (delay), late);

#pragma GCC unroll 8
    for (int k = 1; k < outputDiffuserStages; ++k)
        x = allpass (outputDiffuser[k], outputDiffuser[k].readBeforeWrite (outputDiffuserLength[0][k], outputDiffuserLength[1][k]), x);

    return x;
}

// The recursive term is added.
template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runColourFilter (Pair late) noexcept
{
    const auto y = Pair::loadPadded (paired.colourB0) * late + Pair::loadPadded (paired.colourB1) * Pair::load (colourX1) + Pair::loadPadded (paired.colourA1) * Pair::load (colourY1);
    late.store (colourX1);
    y.store (colourY1);
    return y;
}

template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runOctaveEqualiser (Pair late) noexcept
{
#pragma GCC unroll 7
    for (auto& band : octaveEq)
        late = band.process (late);

    return late;
}

template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::mixWidth (Pair late, Pair early) const noexcept
{
    return (late.swapped() * Pair::loadPadded (paired.widthCross) + late * Pair::loadPadded (paired.widthDirect))
           + (early.swapped() * Pair::loadPadded (paired.earlyCross) + early * Pair::loadPadded (paired.earlyDirect));
}

template <typename Sample>
inline kelm::simd::Pair<Sample> ReverbNetwork<Sample>::runOutputCuts (Pair x) noexcept
{
    // The frequencies glide a quarter of the remaining log distance every 32 calls, which
    // keeps the coefficient work off most samples.
    if (++filterUpdateCounter >= 32)
    {
        filterUpdateCounter = 0;
        auto changed = false;

        const auto glide = [&changed] (double& current, double target)
        {
            if (std::abs (current - target) > 1e-4)
            {
                current += 0.25 * (target - current);
                changed = true;
            }
            else if (current != target)
            {
                current = target;
                changed = true;
            }
        };

        glide (loCutLog, loCutLogTarget);
        glide (hiCutLog, hiCutLogTarget);

        if (changed)
            updateOutputFilters();

        // A cut that has faded out forgets its past, so switching it in again later starts
        // from silence.
        if (loCutMix <= 0.0)
        {
            loCutStage1.clearState();
            loCutStage2.clearState();
        }

        if (hiCutMix <= 0.0)
        {
            hiCutStage1.clearState();
            hiCutStage2.clearState();
        }
    }

    if (loCutMix > 0.0)
    {
        const auto y = loCutStage2.process (loCutStage1.process (x));
        x = x + (y - x) * Pair::broadcast (static_cast<Sample> (loCutMix));
    }

    if (hiCutMix > 0.0)
    {
        const auto y = hiCutStage2.process (hiCutStage1.process (x));
        x = x + (y - x) * Pair::broadcast (static_cast<Sample> (hiCutMix));
    }

    const auto smooth = [this] (double& mix, double target)
    {
        if (mix != target)
        {
            mix += (target - mix) * mixSmoothing;
            if (std::abs (mix - target) <= 1e-5)
                mix = target;
        }
    };

    smooth (loCutMix, loCutMixTarget);
    smooth (hiCutMix, hiCutMixTarget);
    return x;
}

extern template class ReverbNetwork<float>;
extern template class ReverbNetwork<double>;

// A curve through (10, a), (30, b) and (55, c) over the room size in metres that goes on at
// half the outer slope beyond the outer points.
double sizeCurve (double size, double a, double b, double c) noexcept;
