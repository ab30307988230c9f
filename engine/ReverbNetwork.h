#pragma once

#include "engine/DelayLine.h"
#include "engine/LateLines.h"
#include "engine/NetworkSettings.h"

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
    static constexpr int maxEarlyTaps = 42;
    static constexpr int maxMainLines = 16;
    static constexpr int maxExtraLines = 6;
    static constexpr int numCombSlots = maxMainLines + maxExtraLines;
    static constexpr int firstExtraSlot = maxMainLines;
    static constexpr int maxOutputDiffuserStages = 8;
    static constexpr int numOctaveBands = 7;
    static_assert (maxMainLines == LateLines<Sample>::maxMainLines && maxExtraLines == LateLines<Sample>::maxExtraLines);

    struct EarlyTap
    {
        std::int32_t stage = 0; // 0: the predelayed input; s: output of input diffuser stage s
        std::int32_t channel = 0;
        std::int32_t delay = 0; // samples
        bool monoSum = false; // reads the mean of both predelayed channels instead
        Sample gainL = 0;
        Sample gainR = 0;
    };

    // Transposed direct form II.
    struct BiquadSection
    {
        Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        Sample z1 = 0, z2 = 0;

        Sample process (Sample x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct FirstOrderSection
    {
        Sample b0 = 1, b1 = 0, a1 = 0;
        Sample x1 = 0, y1 = 0;

        Sample process (Sample x) noexcept
        {
            const auto y = (b1 * x1 + b0 * x) - a1 * y1;
            x1 = x;
            y1 = y;
            return y;
        }
    };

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

    DelayLine<Sample> predelayLine[numChannels];
    std::int32_t predelaySamples = 0;

    DelayLine<Sample> tapSource[maxTapSources][numChannels];
    DelayLine<Sample> inputDiffuser[maxInputDiffuserStages][numChannels];
    std::int32_t inputDiffuserLength[maxInputDiffuserStages][numChannels] {};
    std::int32_t inputDiffuserStages = 0;

    std::int32_t earlyTapCount = 0;
    EarlyTap earlyTaps[maxEarlyTaps];

    DelayLine<Sample> modAllpassLine[numChannels];
    Sample modAllpassCentre = 2;
    Sample modAllpassCoeff = 0;
    Sample modAllpassDepth = 0;
    double modLfoIncrement = 0.0;
    double modLfoPhase = 0.0;

    DelayLine<Sample> echoLine[numChannels];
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

    DelayLine<Sample> outputDiffuser[numChannels][maxOutputDiffuserStages];
    std::int32_t outputDiffuserLength[numChannels][maxOutputDiffuserStages] {};
    Sample outputDiffuserCoeff = Sample (0.6);
    Sample outputModDepth = 0;
    double outputLfoIncrement = 0.0;
    double outputLfoPhase = 0.0;

    Sample widthDirect = 1;
    Sample widthCross = 0;
    Sample earlyDirect = 1;
    Sample earlyCross = 0;

    BiquadSection octaveEq[numChannels][numOctaveBands];

    FirstOrderSection loCutStage1[numChannels];
    FirstOrderSection hiCutStage1[numChannels];
    FirstOrderSection hiCutStage2[numChannels];
    BiquadSection loCutStage2[numChannels];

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
    void runOutputCuts (Sample& xL, Sample& xR) noexcept;
};

extern template class ReverbNetwork<float>;
extern template class ReverbNetwork<double>;

// A curve through (10, a), (30, b) and (55, c) over the room size in metres that goes on at
// half the outer slope beyond the outer points.
double sizeCurve (double size, double a, double b, double c) noexcept;
