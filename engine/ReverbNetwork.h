#pragma once

#include "engine/DelayLine.h"
#include "engine/EarlyTaps.h"
#include "engine/LateLines.h"
#include "engine/NetworkSettings.h"
#include "engine/SimdLanes.h"
#include "engine/StereoDelayLine.h"
#include "engine/StereoSections.h"

#include <cstdint>

// The stereo delay network of the reverb, once on double and once on float samples. It is a
// plain record of lines, taps, gains, coefficients and states that the engine drives and the
// tests inspect, so its members are public.
//
// Life cycle: construct, prepare (the only call that allocates), configure, then process once
// per internal-rate sample. configure may run between any two process calls while audio
// plays: it rewrites lengths, counts, gains and coefficients but never line contents, write
// positions, filter states or oscillator phases. reset silences everything and keeps the
// configuration.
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
    static constexpr int maxTapSources = 5;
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

    // One internal-rate stereo sample in, one wet stereo sample out.
    void process (Sample inL, Sample inR, Sample& outL, Sample& outR) noexcept;

    // Recomputes the eight output cut sections from loCutLog, hiCutLog and sampleRate.
    void updateOutputFilters() noexcept;

    //==============================================================================
    double sampleRate = 44100.0;

    // The stereo lines hold both channels in (left, right) frames.
    StereoDelayLine<Sample> predelayLine;
    std::int32_t predelaySamples = 0;

    StereoDelayLine<Sample> tapSource[maxTapSources];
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

private:
    struct Layout;
    void configureInputPath (const Layout&) noexcept;
    void configureEarlyTaps (const Layout&) noexcept;
    void configureOutputDiffusers (const Layout&) noexcept;
    void configureColourFilter (const Layout&) noexcept;
    void configureOctaveEqualiser (const Layout&) noexcept;
    void configureModulation (const Layout&) noexcept;
    void configureEcho (const Layout&) noexcept;
    void configureWidth (const Layout&) noexcept;
    void configureOutputCutTargets (const Layout&) noexcept;

    Pair runPredelayAndInputDiffusion (Pair input) noexcept;
    Pair runModulatedAllpass (Pair pre) noexcept;
    Pair runEcho (Pair diffused) noexcept;
    Pair runOutputDiffusers (Pair late) noexcept;
    Pair runColourFilter (Pair late) noexcept;
    Pair runOctaveEqualiser (Pair late) noexcept;
    Pair mixWidth (Pair late, Pair early) const noexcept;
    Pair runOutputCuts (Pair x) noexcept;
};

extern template class ReverbNetwork<float>;
extern template class ReverbNetwork<double>;

// A curve through (10, a), (30, b) and (55, c) over the room size in metres that goes on at
// half the outer slope beyond the outer points.
double sizeCurve (double size, double a, double b, double c) noexcept;
