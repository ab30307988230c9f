#pragma once

#include <cstdint>

// The one read-only record of design values shared by every engine: 80 global constants
// (the header) and, for each of the 13 room types, 67 room constants and a pattern of 42
// early-reflection taps. Built on first use; never written afterwards.

struct TapRow
{
    double time; // relative tap time; 0 for the two zero-time rows
    double gain; // signed
    double pan; // -1 left, +1 right
};

constexpr int numTuningHeaderEntries = 80;
constexpr int numRoomEntries = 67;
constexpr int numRoomTuningTypes = 13;
constexpr int maxEarlyTaps = 42;

struct RoomTypeTuning
{
    double values[numRoomEntries];
    std::int32_t tapCount;
    TapRow taps[maxEarlyTaps];
};

struct RoomTuning
{
    double header[numTuningHeaderEntries];
    RoomTypeTuning rooms[numRoomTuningTypes];
};

// The shared record; the first call builds it under thread-safe one-time initialisation.
const RoomTuning& roomTuning();

// Header entry indices (H(i)). Array entries name their first index; the eight values
// follow in order.
namespace TuningHeader
{
enum : int
{
    decayMapInput = 0,
    decayMapOutput = 8,
    decayLevelTrim = 16,
    spreadSpanMs = 24,
    spreadExponent = 25,
    lateSpreadDb = 26,
    attackSlope = 27,
    attackTiltDb = 28,
    attackBumpDb = 29,
    widthCurveExponent = 30,
    narrowWidthDb = 31,
    echoFeedbackScale = 33,
    echoLevelScale = 34,
    echoLateDb = 35,
    outputModDepthBaseMs = 36,
    outputModDepthMs = 37,
    outputModRateBaseHz = 38,
    outputModRateHz = 39,
    modAllpassMs = 40,
    modAllpassCoefficient = 41,
    lowQualityWetTrim = 42,
    highQualityWetTrim = 43,
    crossoverLowScale = 44,
    crossoverHighScale = 45,
    midRatioExponent = 46,
    diffusionLevelWeight = 48,
    zeroTimeTapMs = 49,
    extraFeedBaseMs = 50,
    extraFeedPerMetreMs = 51,
    extraFeedSpanMs = 52,
    extraSpreadDb = 53,
    extraFeedSpanPerSpreadMs = 54,
    extraAttackDb = 55,
    wetTrim = 56,
    decayBaseCorrection = 57,
    decaySizeCorrection = 65,
    shortDecayLimit = 73,
    shortDecayDbPerOctave = 74,
    echoDecayReduction = 75,
    echoKnee = 76,
    colourZero = 77,
    colourPole = 78,
    colourBlend = 79
};
} // namespace TuningHeader

// Room entry indices (R(j)).
namespace RoomEntry
{
enum : int
{
    earlyOffsetMs = 0,
    earlyScalePerMetre = 1,
    earlyScale = 2,
    earlyOffsetPerMetreMs = 3,
    earlyLevelDb = 4,
    earlySpreadTiltDb = 5,
    earlyLevelDb10 = 6,
    earlyLevelDb30 = 7,
    earlyLevelDb55 = 8,
    inputStagesSparse = 9,
    inputStagesDense = 10,
    inputDiffuserMs = 11,
    mainFeedStartMs = 12,
    mainFeedStartPerMetreMs = 13,
    mainFeedStartDensity = 14,
    mainFeedSpanMs = 15,
    mainFeedSpanPerMetreMs = 16,
    mainFeedCurve = 17,
    mainFeedSpanDensity = 18,
    combMinMs = 19,
    combMinPerMetreMs = 20,
    combMaxMs = 21,
    combMaxPerMetreMs = 22,
    combJitter = 23,
    lateLinesSparse = 24,
    lateLinesDense = 25,
    outputStagesSparse = 26,
    outputStagesDense = 27,
    outputDiffuserMs = 28,
    outputDiffuserPerMetreMs = 29,
    outputDiffuserCoefficient = 30,
    lateFeedStartMs = 31,
    lateFeedStartPerMetreMs = 32,
    lateFeedStartDensity = 33,
    lateFeedShare = 34,
    lateFeedSpanPerMetreMs = 35,
    mainFeedTrimDb = 36,
    extraLinesDb = 37,
    extraLinesDiffusionDb = 38,
    lateLevelDb = 39,
    lateLevelDb10 = 40,
    lateLevelDb30 = 41,
    lateLevelDb55 = 42,
    lateDensityDb = 43,
    typeOrdinal = 44,
    decayCorrection = 45,
    octaveEqDb10 = 46, // seven bands, 125 Hz to 8 kHz
    octaveEqDb30 = 53,
    octaveEqDb55 = 60
};
} // namespace RoomEntry
