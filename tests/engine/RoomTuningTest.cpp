/*
 * Compares the shared record returned by roomTuning() with values written out here. The header and
 * the Hall room are checked number by number, the other rooms by the range each entry may cover,
 * by rules for their early tap patterns and by how much they differ from each other. Tables and
 * record are matched by index alone, so their order must agree. The last two tests cover the first
 * call: several threads make it at once, and a child process repeats this where no earlier test
 * has built the record.
 */
#include "engine/RoomTuning.h"
#include "processor/ParameterSpec.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// What every room entry must hold: the value of "Hall" and the lowest and highest value
// over the 13 rooms, each of which some room holds exactly.
struct EntryRange
{
    // Used in failure messages alone; the row's index decides which entry it describes.
    const char* name;
    double hall;
    double lowest;
    double highest;
};

// Row j describes values[j], so a new entry needs its row at the same position. A missing row at
// the end would still compile and leave zeros and a null name. The octave bands come in runs of
// seven from 125 Hz to 8 kHz, which puts 1 kHz at offset 3 of each run.
constexpr EntryRange entryRanges[numRoomEntries] = {
    { "earlyOffsetMs", 9.45489, 0.0, 12.4631 },
    { "earlyScalePerMetre", 0.232818, 0.179932, 0.600882 },
    { "earlyScale", 16.5206, 4.32886, 17.3663 },
    { "earlyOffsetPerMetreMs", 0.0375, 0.0, 0.173301 },
    { "earlyLevelDb", 1.28625, 0.5, 1.611 },
    { "earlySpreadTiltDb", 0.0, 0.0, 0.0 },
    { "earlyLevelDb10", -10.4603, -12.9465, -4.59615 },
    { "earlyLevelDb30", -11.799, -13.0288, -4.49481 },
    { "earlyLevelDb55", -12.7007, -12.7246, -4.29081 },
    { "inputStagesSparse", 1.52201, 0.0, 1.85 },
    { "inputStagesDense", 1.8725, 1.15, 3.0 },
    { "inputDiffuserMs", 2.425, 1.70682, 3.35432 },
    { "mainFeedStartMs", 17.0, 7.7175, 23.6008 },
    { "mainFeedStartPerMetreMs", 0.890824, 0.322006, 1.13538 },
    { "mainFeedStartDensity", 0.95, 0.376619, 0.95 },
    { "mainFeedSpanMs", 63.1412, 9.3248, 63.1412 },
    { "mainFeedSpanPerMetreMs", 2.1, 0.9, 2.64766 },
    { "mainFeedCurve", 0.7, 0.67872, 2.05243 },
    { "mainFeedSpanDensity", -0.003375, -0.505801, 0.155537 },
    { "combMinMs", 7.09, 3.6, 20.11 },
    { "combMinPerMetreMs", 0.57, 0.2855, 0.892825 },
    { "combMaxMs", 18.22, 18.22, 45.78 },
    { "combMaxPerMetreMs", 1.6, 1.01435, 2.0 },
    { "combJitter", 0.15, 0.15, 0.15 },
    { "lateLinesSparse", 6.0, 2.2775, 6.0 },
    { "lateLinesDense", 12.7718, 8.0, 13.2282 },
    { "outputStagesSparse", 1.0, 0.0, 2.0 },
    { "outputStagesDense", 5.0, 3.0, 6.0 },
    { "outputDiffuserMs", 7.22201, 3.96462, 8.2725 },
    { "outputDiffuserPerMetreMs", 0.22, 0.0224625, 0.2625 },
    { "outputDiffuserCoefficient", 0.768503, 0.542955, 0.768503 },
    { "lateFeedStartMs", 0.0, 0.0, 2.63427 },
    { "lateFeedStartPerMetreMs", 2.5, 2.43558, 2.62012 },
    { "lateFeedStartDensity", 0.3, 0.215135, 0.304746 },
    { "lateFeedShare", 0.0, 0.0, 0.0411123 },
    { "lateFeedSpanPerMetreMs", 1.0, 0.95388, 1.07619 },
    { "mainFeedTrimDb", -6.0, -6.53089, -5.55637 },
    { "extraLinesDb", -18.0, -24.5599, -12.45 },
    { "extraLinesDiffusionDb", 19.5599, 11.5401, 19.5599 },
    { "lateLevelDb", 2.85, 1.0, 4.30828 },
    { "lateLevelDb10", 1.57115, -0.61443, 2.42489 },
    { "lateLevelDb30", 0.61075, -0.0247665, 2.63174 },
    { "lateLevelDb55", 0.665524, -1.10075, 2.84139 },
    { "lateDensityDb", -0.340636, -1.57316, 2.31385 },
    { "typeOrdinal", 3.0, 1.0, 13.0 },
    { "decayCorrection", 0.294042, -0.758528, 0.766205 },
    { "octaveEqDb10 125 Hz", -0.035604, -1.18893, 1.96886 },
    { "octaveEqDb10 250 Hz", -0.006772, -1.13498, 0.815018 },
    { "octaveEqDb10 500 Hz", 0.240958, -0.955458, 1.37396 },
    { "octaveEqDb10 1 kHz", 0.0, 0.0, 0.0 },
    { "octaveEqDb10 2 kHz", -0.302644, -0.492972, 0.607444 },
    { "octaveEqDb10 4 kHz", 0.081564, -0.290252, 0.827114 },
    { "octaveEqDb10 8 kHz", 0.36524, 0.24395, 1.42964 },
    { "octaveEqDb30 125 Hz", 0.041248, -1.69795, 0.898606 },
    { "octaveEqDb30 250 Hz", -0.022684, -0.455806, 1.48839 },
    { "octaveEqDb30 500 Hz", 0.057182, -0.705164, 0.402582 },
    { "octaveEqDb30 1 kHz", 0.0, 0.0, 0.0 },
    { "octaveEqDb30 2 kHz", -0.006798, -0.64768, 0.33824 },
    { "octaveEqDb30 4 kHz", 0.078942, -0.227474, 0.549932 },
    { "octaveEqDb30 8 kHz", 0.243318, -0.156626, 0.935118 },
    { "octaveEqDb55 125 Hz", -0.079814, -0.882912, 0.613586 },
    { "octaveEqDb55 250 Hz", 0.189572, -2.16714, 0.825246 },
    { "octaveEqDb55 500 Hz", -0.296468, -1.07035, 0.44606 },
    { "octaveEqDb55 1 kHz", 0.0, 0.0, 0.0 },
    { "octaveEqDb55 2 kHz", 0.0001, -0.665026, 0.24411 },
    { "octaveEqDb55 4 kHz", 0.176318, -0.12779, 0.515292 },
    { "octaveEqDb55 8 kHz", 0.25855, -0.000756, 0.758664 },
};

// The index is the sole link to the record's header. An initialiser dropped in the middle shifts
// the rest by one and leaves a zero at the end, which shows up as a run of failures from that
// index on.
constexpr double expectedHeader[numTuningHeaderEntries] = {
    0.2,
    0.3,
    0.8,
    1.8,
    2.0,
    4.0,
    10.0,
    40.0,
    0.486,
    0.365332,
    0.75449,
    1.82,
    2.0,
    4.2312,
    10.578,
    40.0,
    0.0,
    0.2775,
    1.0,
    0.0,
    0.0,
    1.0,
    5.145,
    0.0,
    316.65,
    0.7,
    -3.5725,
    0.313997,
    0.0504938,
    1.445,
    6.5725,
    -0.15,
    0.0,
    0.32775,
    0.145,
    1.0,
    0.27,
    2.4435,
    0.4,
    2.01675,
    4.0,
    0.3,
    1.80075,
    0.7735,
    0.9625,
    0.81937,
    1.32675,
    0.0,
    0.43,
    1.275,
    180.0,
    1.5,
    250.0,
    9.55987,
    399.693,
    9.28352,
    0.0,
    0.189722,
    0.189722,
    0.106698,
    0.103606,
    0.0899353,
    0.0206344,
    0.0060854,
    0.0,
    0.272733,
    0.272733,
    0.171872,
    0.156714,
    0.130183,
    0.038743,
    0.0151957,
    0.0,
    1.8,
    12.0,
    0.08,
    0.1,
    0.06,
    -0.16,
    0.4,
};

// Each row is time, gain and pan, with pan -1 for left and 1 for right. The first two rows are the
// pair at time 0; the timed taps follow in rising order, here from 0.121946 to 4.29171.
constexpr TapRow hallPattern[maxEarlyTaps] = {
    { 0.0, 0.799696, -1.0 },
    { 0.0, -0.799696, 1.0 },
    { 0.121946, 0.172972, 1.0 },
    { 0.460439, -0.241084, 1.0 },
    { 0.807109, 0.308911, 1.0 },
    { 1.10914, -0.403812, 1.0 },
    { 1.5347, 0.000911882, 1.0 },
    { 1.55357, 0.535493, -1.0 },
    { 1.62343, -0.000911882, -1.0 },
    { 1.78758, -0.150961, 1.0 },
    { 1.83107, 0.142618, -1.0 },
    { 1.85318, 0.619556, 1.0 },
    { 2.04903, -0.0134831, 1.0 },
    { 2.06207, -1.73142, -1.0 },
    { 2.13973, 0.000911882, 1.0 },
    { 2.26821, -0.00138235, 1.0 },
    { 2.27611, 0.000911882, -1.0 },
    { 2.28599, 0.00635729, 1.0 },
    { 2.34405, -1.65567, 1.0 },
    { 2.47237, 0.115406, 1.0 },
    { 2.48923, -0.829821, 1.0 },
    { 2.51861, 0.0151594, 1.0 },
    { 2.54469, -1.02656, 1.0 },
    { 2.59454, -0.000911882, -1.0 },
    { 2.61344, 0.0805673, 1.0 },
    { 2.7118, -1.12801, 1.0 },
    { 2.71596, 0.109096, 1.0 },
    { 2.77771, -0.321791, 1.0 },
    { 3.07445, 1.07412, -1.0 },
    { 3.19439, -0.000911882, -1.0 },
    { 3.24238, 0.000911882, -1.0 },
    { 3.36324, -0.0231155, -1.0 },
    { 3.38785, 0.0116085, -1.0 },
    { 3.40973, -0.00096435, -1.0 },
    { 3.5508, 1.08941, -1.0 },
    { 3.55433, -0.287116, -1.0 },
    { 3.71253, 0.370939, -1.0 },
    { 3.71261, -0.37379, -1.0 },
    { 3.86653, 1.08127, -1.0 },
    { 4.12692, -0.4835, -1.0 },
    { 4.16764, 0.00323801, -1.0 },
    { 4.29171, -0.887531, -1.0 },
};

// The factor on the log-decay correction per room; the table stores it minus 1.
constexpr double decayCorrectionScale[numRoomTuningTypes] = {
    1.766205,
    1.0,
    1.294042,
    1.0,
    1.0221833,
    1.0,
    1.188528,
    1.0,
    1.0,
    0.842671,
    1.0,
    1.0,
    0.241472
};

// The near-silent tap level: rows that carry it hold a rank on their side without being heard.
constexpr double nearSilentGain = 0.000911882;

// The bounds a measured quantity must keep over the rooms. As with the entry ranges, some room has
// to reach each end.
struct TapLimit
{
    const char* what;
    double lowest;
    double highest;
};

constexpr TapLimit zeroTimePairLimit { "zero-time pair gain size", 0.344432, 1.06095 };
constexpr TapLimit firstTapLimit { "first timed tap", 0.0682346, 0.640851 };
constexpr TapLimit lastTapLimit { "last timed tap", 1.53229, 4.82708 };
// Bounds the size of a gain, not its sign: a tap of -2.37623 would count as equally loud.
constexpr double largestTapGain = 2.37623;

// Zero-based index into rooms, while the typeOrdinal entry counts from 1, so Hall holds 3.0 there.
constexpr int hallType = 2;

// Entries whose value follows a rule rather than a free choice per room. They say nothing about
// whether two rooms are alike: the constant ones match in every pair, and typeOrdinal differs in
// every pair. The comparison of rooms leaves them out.
bool isFixedEntry (int entry)
{
    switch (entry)
    {
        case RoomEntry::earlySpreadTiltDb:
        case RoomEntry::combJitter:
        case RoomEntry::typeOrdinal:
        case RoomEntry::decayCorrection:
        // Offset 3 is the 1 kHz band, which is 0 in each room at all three distances.
        case RoomEntry::octaveEqDb10 + 3:
        case RoomEntry::octaveEqDb30 + 3:
        case RoomEntry::octaveEqDb55 + 3:
            return true;
        default:
            return false;
    }
}

// Compares field by field for exact equality, since a bytewise comparison would also look at
// padding. Both records should come from the same initialisation, so no tolerance is wanted.
bool sameRecord (const RoomTuning& a, const RoomTuning& b)
{
    for (int i = 0; i < numTuningHeaderEntries; ++i)
        if (a.header[i] != b.header[i])
            return false;

    for (int type = 0; type < numRoomTuningTypes; ++type)
    {
        const auto& x = a.rooms[type];
        const auto& y = b.rooms[type];

        if (x.tapCount != y.tapCount)
            return false;

        for (int j = 0; j < numRoomEntries; ++j)
            if (x.values[j] != y.values[j])
                return false;

        // Goes through all rows whatever tapCount says, so a difference in a row beyond the count
        // is found as well.
        for (int r = 0; r < maxEarlyTaps; ++r)
            if (x.taps[r].time != y.taps[r].time || x.taps[r].gain != y.taps[r].gain || x.taps[r].pan != y.taps[r].pan)
                return false;
    }

    return true;
}
} // namespace

TEST (RoomTuning, HeaderHoldsTheGlobalDesignValues)
{
    const auto& tuning = roomTuning();

    // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, which is far
    // tighter than the six or so digits written in the table.
    for (int i = 0; i < numTuningHeaderEntries; ++i)
        EXPECT_DOUBLE_EQ (tuning.header[i], expectedHeader[i]) << "header entry " << i;
}

TEST (RoomTuning, HallHoldsItsPrintedValuesAndPattern)
{
    const auto& hall = roomTuning().rooms[hallType];

    for (int j = 0; j < numRoomEntries; ++j)
        EXPECT_DOUBLE_EQ (hall.values[j], entryRanges[j].hall) << "entry " << j << " " << entryRanges[j].name;

    // Stops the test on a wrong count, because comparing row by row tells little once the pattern
    // has another length.
    ASSERT_EQ (hall.tapCount, maxEarlyTaps);

    for (int r = 0; r < maxEarlyTaps; ++r)
    {
        EXPECT_DOUBLE_EQ (hall.taps[r].time, hallPattern[r].time) << "row " << r;
        EXPECT_DOUBLE_EQ (hall.taps[r].gain, hallPattern[r].gain) << "row " << r;
        EXPECT_DOUBLE_EQ (hall.taps[r].pan, hallPattern[r].pan) << "row " << r;
    }
}

// Tests the ranges from both sides. Staying inside is not enough, since a range written too wide
// would accept wrong values; each end must also be held by a room. For combMinMs, one room has to
// hold 3.6 and one 20.11.
TEST (RoomTuning, EveryEntryStaysInItsRangeAndEveryRangeEndIsHeldBySomeRoom)
{
    const auto& tuning = roomTuning();

    for (int j = 0; j < numRoomEntries; ++j)
    {
        const auto& range = entryRanges[j];
        // Starting from the first room's own value needs no artificial start value and works for
        // negative entries too.
        auto lowest = tuning.rooms[0].values[j];
        auto highest = lowest;

        for (int type = 0; type < numRoomTuningTypes; ++type)
        {
            const auto v = tuning.rooms[type].values[j];
            // These bounds are exact, unlike the comparison of the extremes after the loop, which
            // allows a few units in the last place.
            EXPECT_GE (v, range.lowest) << roomTypeNames[type] << ", entry " << j << " " << range.name;
            EXPECT_LE (v, range.highest) << roomTypeNames[type] << ", entry " << j << " " << range.name;
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
        }

        EXPECT_DOUBLE_EQ (lowest, range.lowest) << "no room holds the lowest value of entry " << j << " " << range.name;
        EXPECT_DOUBLE_EQ (highest, range.highest) << "no room holds the highest value of entry " << j << " " << range.name;
    }
}

TEST (RoomTuning, FixedEntriesHoldTheirValueInEveryRoom)
{
    const auto& tuning = roomTuning();

    for (int type = 0; type < numRoomTuningTypes; ++type)
    {
        const auto& values = tuning.rooms[type].values;
        SCOPED_TRACE (roomTypeNames[type]);

        EXPECT_EQ (values[RoomEntry::earlySpreadTiltDb], 0.0);
        EXPECT_EQ (values[RoomEntry::combJitter], 0.15);
        EXPECT_EQ (values[RoomEntry::octaveEqDb10 + 3], 0.0) << "1 kHz band at 10 m";
        EXPECT_EQ (values[RoomEntry::octaveEqDb30 + 3], 0.0) << "1 kHz band at 30 m";
        EXPECT_EQ (values[RoomEntry::octaveEqDb55 + 3], 0.0) << "1 kHz band at 55 m";
        // The ordinal ties the order of the records to their index: room 0 holds 1.0 and room 12
        // holds 13.0. Small whole numbers are exact in a double, so plain equality works.
        EXPECT_EQ (values[RoomEntry::typeOrdinal], type + 1.0);
        // Needs a tolerance because the subtraction rounds: 1.294042 - 1.0 need not give the same
        // double as the literal 0.294042.
        EXPECT_NEAR (values[RoomEntry::decayCorrection], decayCorrectionScale[type] - 1.0, 1e-9);
    }
}

TEST (RoomTuning, EveryPatternOpensWithTheZeroTimePairFollowedByOrderedSidedTaps)
{
    const auto& tuning = roomTuning();

    // Start values that the first room replaces: each size or time measured here is far below 1e9,
    // and the highest values begin at 0 because sizes and times are not negative.
    double pairLowest = 1e9, pairHighest = 0.0;
    double firstLowest = 1e9, firstHighest = 0.0;
    double lastLowest = 1e9, lastHighest = 0.0;
    double loudest = 0.0;

    for (int type = 0; type < numRoomTuningTypes; ++type)
    {
        const auto& room = tuning.rooms[type];
        SCOPED_TRACE (roomTypeNames[type]);
        ASSERT_EQ (room.tapCount, maxEarlyTaps);

        const auto& left = room.taps[0];
        const auto& right = room.taps[1];
        EXPECT_EQ (left.time, 0.0);
        EXPECT_EQ (right.time, 0.0);
        EXPECT_EQ (left.pan, -1.0);
        EXPECT_EQ (right.pan, 1.0);
        // Opposite gains on opposite sides add up to zero in mono: Hall has 0.799696 on the left
        // and -0.799696 on the right.
        EXPECT_EQ (left.gain, -right.gain) << "the zero-time pair must cancel in the mono sum";
        // Two zero gains would also pass the mirror check above.
        EXPECT_NE (left.gain, 0.0);

        // The sign may fall either way between the two sides, so the limits apply to the size.
        const auto pairSize = std::abs (left.gain);
        EXPECT_GE (pairSize, zeroTimePairLimit.lowest);
        EXPECT_LE (pairSize, zeroTimePairLimit.highest);
        pairLowest = std::min (pairLowest, pairSize);
        pairHighest = std::max (pairHighest, pairSize);

        // Starts after the pair, whose time of 0 would fail the check for positive times.
        for (int r = 2; r < maxEarlyTaps; ++r)
        {
            const auto& tap = room.taps[r];
            EXPECT_GT (tap.time, 0.0) << "row " << r;
            // Row 2 has no timed tap before it. From row 3 on, equal times are allowed and a step
            // back is not.
            if (r > 2)
            {
                EXPECT_GE (tap.time, room.taps[r - 1].time) << "row " << r << " comes earlier than row " << r - 1;
            }
            // A tap belongs wholly to one side; a value in between such as 0.5 fails.
            EXPECT_TRUE (tap.pan == -1.0 || tap.pan == 1.0) << "row " << r << " pan " << tap.pan;
            EXPECT_LE (std::abs (tap.gain), largestTapGain) << "row " << r;
        }

        // Runs from row 0, so the pair counts towards the loudest tap as well.
        for (int r = 0; r < maxEarlyTaps; ++r)
            loudest = std::max (loudest, std::abs (room.taps[r].gain));

        // Reading the first and last time from fixed rows relies on the order checked in the loop
        // above.
        const auto first = room.taps[2].time;
        const auto last = room.taps[maxEarlyTaps - 1].time;
        EXPECT_GE (first, firstTapLimit.lowest);
        EXPECT_LE (first, firstTapLimit.highest);
        EXPECT_GE (last, lastTapLimit.lowest);
        EXPECT_LE (last, lastTapLimit.highest);
        firstLowest = std::min (firstLowest, first);
        firstHighest = std::max (firstHighest, first);
        lastLowest = std::min (lastLowest, last);
        lastHighest = std::max (lastHighest, last);
    }

    const struct
    {
        // A reference is enough, as the limits are namespace constants that outlive this array.
        const TapLimit& limit;
        double lowest;
        double highest;
    } reached[] = {
        { zeroTimePairLimit, pairLowest, pairHighest },
        { firstTapLimit, firstLowest, firstHighest },
        { lastTapLimit, lastLowest, lastHighest },
    };

    for (const auto& c : reached)
    {
        // The rooms were held inside the limits in the loop; this shows that the limits are no
        // wider than the rooms need.
        EXPECT_DOUBLE_EQ (c.lowest, c.limit.lowest) << "no room holds the lowest " << c.limit.what;
        EXPECT_DOUBLE_EQ (c.highest, c.limit.highest) << "no room holds the highest " << c.limit.what;
    }

    EXPECT_DOUBLE_EQ (loudest, largestTapGain) << "no room holds the loudest tap";
}

TEST (RoomTuning, NearSilentTapsAreTheQuietestAndOneRoomHasNone)
{
    const auto& tuning = roomTuning();
    std::vector<const char*> roomsWithout;

    for (int type = 0; type < numRoomTuningTypes; ++type)
    {
        const auto& room = tuning.rooms[type];
        bool hasNearSilent = false;

        for (int r = 0; r < maxEarlyTaps; ++r)
        {
            const auto size = std::abs (room.taps[r].gain);

            // Exact comparison on purpose: the level marks a row, so a gain merely close to it
            // does not count as near-silent and has to pass the check below.
            if (size == nearSilentGain)
            {
                hasNearSilent = true;
            }
            else if (size != 0.0)
            {
                // A gain of exactly 0 reaches neither branch: it is no near-silent tap and not one
                // that is too quiet.
                EXPECT_GT (size, nearSilentGain) << roomTypeNames[type] << " row " << r << " is quieter than the near-silent level";
            }
        }

        if (! hasNearSilent)
            roomsWithout.push_back (roomTypeNames[type]);
    }

    // Must be an ASSERT, since front() on an empty vector is undefined behaviour.
    ASSERT_EQ (roomsWithout.size(), 1u) << "exactly one room keeps every tap audible";
    // Hall's pattern carries the near-silent level in several rows, for instance at time 1.5347,
    // so it cannot be the room without.
    EXPECT_STRNE (roomsWithout.front(), "Hall");
}

TEST (RoomTuning, EveryRoomIsItsOwnSpace)
{
    // Guards against rooms left as copies of one another: each pair must differ in its early
    // pattern and in most of its free entries.
    const auto& tuning = roomTuning();

    for (int a = 0; a < numRoomTuningTypes; ++a)
    {
        // Starting at a + 1 visits each pair once and keeps a room from being compared with
        // itself: 13 rooms make 78 pairs.
        for (int b = a + 1; b < numRoomTuningTypes; ++b)
        {
            const auto& x = tuning.rooms[a];
            const auto& y = tuning.rooms[b];
            int freeEntries = 0, sharedEntries = 0, sharedTapTimes = 0;

            for (int j = 0; j < numRoomEntries; ++j)
            {
                if (isFixedEntry (j))
                    continue;

                ++freeEntries;
                if (x.values[j] == y.values[j])
                    ++sharedEntries;
            }

            // Skips the opening pair, whose time is 0 in each room. Times are compared row against
            // row, so the same time in another row does not count as shared.
            for (int r = 2; r < maxEarlyTaps; ++r)
                if (x.taps[r].time == y.taps[r].time)
                    ++sharedTapTimes;

            // Doubling the count avoids an integer division that would round. The limit is strict:
            // of 60 free entries a pair may share 29 but not 30.
            EXPECT_LT (2 * sharedEntries, freeEntries) << roomTypeNames[a] << " and " << roomTypeNames[b] << " share " << sharedEntries << " of " << freeEntries << " free entries";
            EXPECT_LT (2 * sharedTapTimes, maxEarlyTaps - 2) << roomTypeNames[a] << " and " << roomTypeNames[b] << " share " << sharedTapTimes << " tap times";
        }
    }
}

// Run on its own in a fresh process (see below), the threads here make the very first calls.
TEST (RoomTuningFirstUse, ConcurrentFirstCallsShareOneCompleteRecord)
{
    constexpr int numThreads = 8;
    // A two-step start: the threads report through ready and then wait for go, so that their calls
    // to roomTuning() fall as close together as possible. Without it the first thread could finish
    // the initialisation before the last one exists.
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    // Both vectors get their full size before the threads start and are not resized afterwards.
    // Each thread writes its own element, so no lock is needed.
    std::vector<const RoomTuning*> seen (numThreads, nullptr);
    std::vector<RoomTuning> snapshots (numThreads);
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
    {
        // The index is captured by value because the loop changes it while threads are already
        // running. The rest is captured by reference and stays alive until the threads are joined.
        threads.emplace_back ([&, i]
                              {
                                  ready.fetch_add (1);
                                  while (! go.load())
                                      std::this_thread::yield();

                                  const auto& tuning = roomTuning();
                                  seen[(size_t) i] = &tuning;
                                  // The copy is taken inside the thread, right after the call.
                                  // Looking at the shared record after the join would show it
                                  // finished even if a thread had received it half built.
                                  snapshots[(size_t) i] = tuning; });
    }

    while (ready.load() < numThreads)
        std::this_thread::yield();

    go.store (true);

    // Joining makes the threads' writes to seen and snapshots visible here, so they may be read
    // without atomics.
    for (auto& t : threads)
        t.join();

    const auto& tuning = roomTuning();

    for (int i = 0; i < numThreads; ++i)
    {
        // Equal addresses show that the calls returned one object and not copies with the same
        // content.
        EXPECT_EQ (seen[(size_t) i], &tuning) << "thread " << i << " got another record";
        EXPECT_TRUE (sameRecord (snapshots[(size_t) i], tuning)) << "thread " << i << " saw the record before it was complete";
    }

    // The snapshots were compared with the record itself, so they would agree on wrong content
    // too. Header, tap counts and ordinals are therefore checked against known values.
    for (int i = 0; i < numTuningHeaderEntries; ++i)
        EXPECT_DOUBLE_EQ (tuning.header[i], expectedHeader[i]) << "header entry " << i;

    for (int type = 0; type < numRoomTuningTypes; ++type)
    {
        EXPECT_EQ (tuning.rooms[type].tapCount, maxEarlyTaps) << roomTypeNames[type];
        EXPECT_EQ (tuning.rooms[type].values[RoomEntry::typeOrdinal], type + 1.0) << roomTypeNames[type];
    }
}

TEST (RoomTuningFirstUse, HoldsInAFreshProcess)
{
    // Earlier tests of this process have already built the record, so the concurrent first
    // use is checked again in a child process that runs nothing else.
    const juce::String testName = "RoomTuningFirstUse.ConcurrentFirstCallsShareOneCompleteRecord";
    // The child is this same test program, started again with a filter.
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    juce::ChildProcess child;
    // The filter names the concurrent test alone, so the child does not run this test and start a
    // child of its own. Renaming that test means changing the string as well.
    ASSERT_TRUE (child.start (juce::StringArray { executable.getFullPathName(), "--gtest_filter=" + testName }));

    // Read before waiting, so that the child cannot stall on a full output pipe. The call lasts
    // until the output ends, and the 60 seconds below start after that.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "the child process did not finish";
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // The exit code is not enough: a GoogleTest run whose filter matches no test also returns 0 by
    // default. The OK line proves that the test ran and passed.
    EXPECT_TRUE (output.contains ("[       OK ] " + testName)) << output;
}
