/*
 * Checks what configure derives from a set of NetworkSettings: sample lengths, tap layout, band
 * gains, filter targets and stereo mixes. A test prepares a network at a sample rate, which has to
 * come before configure, then configures it and reads the resulting members directly. The expected
 * values are recomputed in the test from the settings and the room tuning, or taken from a second
 * network configured alongside. One group compares whole layouts through a flattened integer
 * record, another pins single formulas with worked numbers, and the last sweeps extreme settings
 * to check that values are finite and delays fit their lines.
 */
#include "NetworkTestSupport.h"

#include "engine/RoomTuning.h"
#include "processor/ParameterSpec.h"

#include <gtest/gtest.h>

#include <set>

using namespace networktest;

namespace
{
// Every integer decision configure makes, in one comparable record.
template <typename Sample>
std::vector<std::int64_t> integerMembers (const ReverbNetwork<Sample>& n)
{
    // Flags go in as 0 or 1 beside the counts. Braces reject narrowing, so a floating-point member
    // added to this list would not compile, which keeps the record exactly comparable.
    std::vector<std::int64_t> v { n.predelaySamples, n.inputDiffuserStages, n.earlyTaps.count(), n.echoSamples, n.echoOn, n.extraLineCount, n.lateLineCount, n.outputDiffuserStages, n.octaveEqOn, n.colourOn };

    for (auto& stage : n.inputDiffuserLength)
        v.insert (v.end(), std::begin (stage), std::end (stage));

    // This walks the full tap capacity, not just count(), so stale entries past the active taps
    // are compared too. Two networks therefore match only if they share the same configuration
    // history.
    for (int i = 0; i < ReverbNetwork<Sample>::maxEarlyTaps; ++i)
    {
        const auto tap = n.earlyTaps[i];
        v.insert (v.end(), { tap.stage, tap.channel, tap.delay, tap.monoSum });
    }

    for (int c = 0; c < 2; ++c)
        for (int slot = 0; slot < ReverbNetwork<Sample>::numCombSlots; ++slot)
            v.insert (v.end(), { n.lateLines.length[c][slot], n.lateLines.feedDelay[c][slot] });

    for (auto& channel : n.outputDiffuserLength)
        v.insert (v.end(), std::begin (channel), std::end (channel));

    return v;
}

// A spread of settings over the parameter ranges, ends included.
std::vector<NetworkSettings> settingsTable()
{
    // Each room type gets one row, and most values climb linearly with the type. Type 12 reaches
    // size 60, density 1, width 180 and a high cut of 20000 Hz, while type 0 sits at the low ends.
    std::vector<NetworkSettings> table;

    for (int type = 0; type < numRoomTypes; ++type)
    {
        auto s = settingsWith (type, 0.2 + type * 3.0, 0.1 + type * 0.4, 5.0 - type * 0.4, 1.0);
        s.size = 2.0 + type * (58.0 / 12.0);
        s.density = type / 12.0;
        s.diffusion = 1.0 - type / 12.0;
        // The remainders 4, 5, 3 and 2 cycle these amounts at different paces, so neighbouring
        // rows combine them differently instead of all rising together. Type 5, for example, gets
        // attack 1/3, spread 0, modulation 1 and echo intensity 0.7.
        s.attack = (type % 4) / 3.0;
        s.spread = (type % 5) / 4.0;
        s.width = type * 15.0;
        s.modulation = (type % 3) / 2.0;
        s.echoIntensity = (type % 2) * 0.7;
        s.echoSize = 50.0 + type * 58.0;
        s.predelay = type * 83.0;
        s.crossoverLow = 20.0 + type * 415.0;
        s.crossoverHigh = 200.0 + type * 1316.0;
        s.loCut = 20.0 + type * 830.0;
        s.hiCut = 200.0 + type * 1650.0;
        table.push_back (s);
    }

    return table;
}

// Gives each test its own double-precision network, already prepared at 44.1 kHz, so one
// millisecond is 44.1 samples in the expected values below. Tests that need another rate or sample
// type build their own.
class ReverbNetworkConfigure : public ::testing::Test
{
protected:
    ReverbNetworkConfigure()
    {
        network.prepare (44100.0);
    }

    ReverbNetwork<double> network;
};
} // namespace

TEST (SizeCurve, passesItsThreePointsAndContinuesAtHalfTheOuterSlope)
{
    EXPECT_DOUBLE_EQ (sizeCurve (10.0, 1.0, 3.0, 8.0), 1.0);
    EXPECT_DOUBLE_EQ (sizeCurve (30.0, 1.0, 3.0, 8.0), 3.0);
    EXPECT_DOUBLE_EQ (sizeCurve (55.0, 1.0, 3.0, 8.0), 8.0);
    EXPECT_DOUBLE_EQ (sizeCurve (20.0, 1.0, 3.0, 8.0), 2.0);
    EXPECT_DOUBLE_EQ (sizeCurve (42.5, 1.0, 3.0, 8.0), 5.5);
    // Below 10 m: half of the slope 0.1 per metre; above 55 m: half of 0.2 per metre.
    EXPECT_DOUBLE_EQ (sizeCurve (2.0, 1.0, 3.0, 8.0), 1.0 - 8.0 * 0.05);
    // Five metres past the last point at 0.1 per metre gives 8.5. The full outer slope would give
    // 9.
    EXPECT_DOUBLE_EQ (sizeCurve (60.0, 1.0, 3.0, 8.0), 8.0 + 5.0 * 0.1);
}

TEST_F (ReverbNetworkConfigure, isDeterministicAndSeededByTheRoomType)
{
    for (const auto& s : settingsTable())
    {
        // Slots beyond the active counts keep what earlier configurations left there, so
        // both networks start from the same history.
        ReverbNetwork<double> first, other;
        first.prepare (44100.0);
        other.prepare (44100.0);
        // This local name hides the fixture's network for the rest of the loop body, so the checks
        // read the fresh instance and not the fixture's.
        auto& network = first;

        network.configure (s);
        other.configure (s);
        // The second pass with unchanged settings must leave the same layout as a single pass. A
        // random sequence that carried on from the previous call instead of restarting would show
        // up here.
        other.configure (s);
        EXPECT_EQ (integerMembers (network), integerMembers (other)) << "room " << s.roomType;

        // The integer record holds no gains, so the right channel's feed gains are compared
        // separately, and exactly, since the same arithmetic on the same seed has to give the same
        // bits.
        for (int slot = 0; slot < 22; ++slot)
            EXPECT_EQ (network.lateLines.feedGain[1][slot], other.lateLines.feedGain[1][slot]) << "room " << s.roomType;

        // Another room type gives another seed, so another layout, even where the rooms'
        // own values are alike.
        auto moved = s;
        // The remainder wraps the last room type round to type 0, so the index stays valid.
        moved.roomType = (s.roomType + 1) % numRoomTypes;
        other.configure (moved);

        std::vector<std::int32_t> lengthsHere, lengthsThere;
        // Only active slots are collected. Slots past lateLineCount could still hold the previous
        // room's lengths and would blur the comparison. A different line count also makes the two
        // vectors unequal.
        for (int slot = 0; slot < network.lateLineCount; ++slot)
            lengthsHere.push_back (network.lateLines.length[0][slot]);
        for (int slot = 0; slot < other.lateLineCount; ++slot)
            lengthsThere.push_back (other.lateLines.length[0][slot]);

        EXPECT_NE (lengthsHere, lengthsThere) << "rooms " << s.roomType << " and " << moved.roomType;
    }
}

TEST_F (ReverbNetworkConfigure, bothBuildsMakeTheSameIntegerDecisions)
{
    for (const double rate : internalRates)
    {
        // Both networks live through the whole settings table, so they build up the same history
        // and their unused slots can be compared as well.
        ReverbNetwork<double> wide;
        ReverbNetwork<float> narrow;
        wide.prepare (rate);
        narrow.prepare (rate);

        for (const auto& s : settingsTable())
        {
            wide.configure (s);
            narrow.configure (s);
            EXPECT_EQ (integerMembers (wide), integerMembers (narrow)) << "room " << s.roomType << " at " << rate << " Hz";
            // The double gain rounded once to float must equal the float build's gain exactly.
            // Extra rounding inside the float build's calculation could change the last bit and
            // fail here.
            EXPECT_EQ (static_cast<float> (wide.lateLines.feedGain[0][0]), narrow.lateLines.feedGain[0][0]);
            // These members are compared without a cast, so they must carry the same full value in
            // both builds whatever the sample type is.
            EXPECT_EQ (wide.lateLines.lossGain[1][0], narrow.lateLines.lossGain[1][0]) << "lossGain stays double";
            EXPECT_EQ (wide.modLfoIncrement, narrow.modLfoIncrement);
            EXPECT_EQ (wide.hiCutLogTarget, narrow.hiCutLogTarget);
        }
    }
}

TEST_F (ReverbNetworkConfigure, combLoopsOfOneChannelNeverShareALength)
{
    for (const double rate : internalRates)
    {
        ReverbNetwork<float> n;
        n.prepare (rate);

        for (int type = 0; type < numRoomTypes; ++type)
        {
            for (const double size : { 2.0, 25.0, 60.0 })
            {
                auto s = settingsWith (type, 2.0);
                s.size = size;
                s.density = 1.0;
                n.configure (s);

                for (int c = 0; c < 2; ++c)
                {
                    // A set drops duplicates, so its size equals the line count only when all
                    // active loops of this channel differ. Lengths 900, 901, 901 would leave two
                    // entries for three lines. The two channels are checked separately and may
                    // share a length.
                    std::set<std::int32_t> lengths;
                    for (int slot = 0; slot < n.lateLineCount; ++slot)
                        lengths.insert (n.lateLines.length[c][slot]);

                    EXPECT_EQ (static_cast<int> (lengths.size()), n.lateLineCount) << "room " << type << ", " << size << " m, channel " << c << " at " << rate << " Hz";
                }
            }
        }
    }
}

// The main loops spread geometrically from the room's shortest to its longest loop, each
// within the jitter, the right channel slightly longer; a collision moves a loop up by one
// sample, at most once per earlier line.
TEST_F (ReverbNetworkConfigure, mainLoopsSpanTheRoomsLoopRange)
{
    const auto& room = roomTuning().rooms[2].values;

    for (const double size : { 2.0, 40.0, 60.0 })
    {
        auto s = settingsWith (2, 2.0);
        s.size = size;
        network.configure (s);

        const auto n = network.lateLineCount;
        // Loop times here are in milliseconds. The shortest is held at 1 ms or more, and the
        // longest at 5 % or more above it, so the ratio below stays greater than 1 even for a
        // small room.
        const auto a0 = std::max (size * room[RoomEntry::combMinPerMetreMs] + room[RoomEntry::combMinMs], 1.0);
        const auto aMax = std::max (size * room[RoomEntry::combMaxPerMetreMs] + room[RoomEntry::combMaxMs], 1.05 * a0);
        const auto jitter = room[RoomEntry::combJitter];
        // The spacing below divides by n - 1, so a single line has to stop the test here.
        ASSERT_GT (n, 1);

        for (int c = 0; c < 2; ++c)
        {
            // The right channel's stretch shrinks as lines are added: with a jitter of 0.1 and 10
            // lines it is 1.005.
            const auto sideFactor = c == 0 ? 1.0 : 1.0 + 0.5 * jitter / n;

            for (int slot = 0; slot < n; ++slot)
            {
                // Slot 0 gives a0 and the last slot gives aMax, with a constant ratio between
                // neighbours. The factor 44.1 turns milliseconds into samples at the fixture's
                // rate.
                const auto nominal = std::pow (aMax / a0, static_cast<double> (slot) / (n - 1)) * a0 * 44.1 * sideFactor;
                const auto length = network.lateLines.length[c][slot];
                // Rounding can take off half a sample at most. Collisions only move a loop
                // upwards, so the lower bound needs no allowance for them, while the upper one
                // adds one sample for each earlier slot.
                EXPECT_GE (length, nominal * (1.0 - jitter) - 0.5) << size << " m, channel " << c << ", slot " << slot;
                EXPECT_LE (length, nominal * (1.0 + jitter) + 0.5 + slot) << size << " m, channel " << c << ", slot " << slot;
            }
        }
    }
}

TEST_F (ReverbNetworkConfigure, convertsTimesWithHalvesAwayFromZero)
{
    auto s = settingsWith (2, 1.8);
    s.predelay = 1000.0;
    s.echoSize = 750.0;
    network.configure (s);
    EXPECT_EQ (network.predelaySamples, 44100);
    EXPECT_EQ (network.echoSamples, 33075);

    // 1.275 ms at 44.1 kHz is 56.2275 samples; the right zero-time tap lands on 56.
    EXPECT_EQ (network.earlyTaps[1].delay, 56);
    EXPECT_EQ (network.earlyTaps[0].delay, 0);
    EXPECT_TRUE (network.earlyTaps[0].monoSum && network.earlyTaps[1].monoSum);

    // 10 ms at 22.05 kHz is 220.5 samples: the half goes up.
    ReverbNetwork<double> low;
    low.prepare (22050.0);
    s.predelay = 10.0;
    low.configure (s);
    // Truncation or rounding halves to even would both give 220, so this value tells the rounding
    // rule apart.
    EXPECT_EQ (low.predelaySamples, 221);
}

TEST_F (ReverbNetworkConfigure, setsTheCutTargetsOnly)
{
    struct Case
    {
        double loCut, hiCut;
        double loMix, hiMix, loFreq, hiFreq;
    };

    // The first two rows show a cut counted as off at its range end and slightly inside it: 20.5
    // Hz gives mix 0 and a frequency target of 20 Hz, not 20.5. From 21 Hz up and 19998 Hz down
    // the cut is on and its own frequency is used.
    const Case cases[] = {
        { 20.0, 20000.0, 0.0, 0.0, 20.0, 20000.0 },
        { 20.5, 19999.0, 0.0, 0.0, 20.0, 20000.0 },
        { 21.0, 19998.0, 1.0, 1.0, 21.0, 19998.0 },
        { 10000.0, 12000.0, 1.0, 1.0, 10000.0, 12000.0 },
        { 150.0, 200.0, 1.0, 1.0, 150.0, 200.0 },
    };

    // These running values are set by hand to numbers that configure would not produce by chance.
    // They must survive all the configure calls below, because configure may write only the
    // targets.
    network.loCutLog = 1.5;
    network.hiCutMix = 0.25;

    for (const auto& c : cases)
    {
        auto s = settingsWith (2, 1.8);
        s.loCut = c.loCut;
        s.hiCut = c.hiCut;
        network.configure (s);
        EXPECT_EQ (network.loCutMixTarget, c.loMix) << "lo cut " << c.loCut << " Hz";
        EXPECT_EQ (network.hiCutMixTarget, c.hiMix) << "hi cut " << c.hiCut << " Hz";
        EXPECT_EQ (network.loCutLogTarget, std::log (c.loFreq)) << "lo cut " << c.loCut << " Hz";
        EXPECT_EQ (network.hiCutLogTarget, std::log (c.hiFreq)) << "hi cut " << c.hiCut << " Hz";
    }

    EXPECT_EQ (network.loCutLog, 1.5);
    EXPECT_EQ (network.hiCutMix, 0.25);
}

TEST_F (ReverbNetworkConfigure, widthSetsTheTwoMixMatrices)
{
    // The tuning stores this gain in decibels, so dividing by 20 in the exponent turns it into an
    // amplitude factor.
    const auto narrowGain = std::pow (10.0, roomTuning().header[TuningHeader::narrowWidthDb] / 20.0);
    auto s = settingsWith (2, 1.8);

    s.width = 180.0;
    network.configure (s);
    EXPECT_EQ (network.widthDirect, 1.0);
    EXPECT_EQ (network.widthCross, 0.0);
    EXPECT_EQ (network.earlyDirect, 1.0);
    EXPECT_EQ (network.earlyCross, 0.0);

    // At zero width each side gets equal parts of both channels, and the squares of the early pair
    // add up to 1. The width pair carries the extra narrow gain, which must have no effect at 180,
    // where its direct part is exactly 1.
    s.width = 0.0;
    network.configure (s);
    EXPECT_NEAR (network.earlyDirect, std::sqrt (0.5), 1e-15);
    EXPECT_NEAR (network.earlyCross, std::sqrt (0.5), 1e-15);
    EXPECT_NEAR (network.widthDirect, narrowGain * std::sqrt (0.5), 1e-15);
    EXPECT_NEAR (network.widthCross, narrowGain * std::sqrt (0.5), 1e-15);
}

TEST_F (ReverbNetworkConfigure, echoIsLaidOutEvenWhileOff)
{
    auto s = settingsWith (2, 1.8);
    s.echoIntensity = 0.0;
    s.echoSize = 300.0;
    network.configure (s);

    // Zero intensity silences the echo through its feedback and level, yet its length and band
    // gains are still worked out: 300 ms at 44.1 samples per millisecond is 13230.
    EXPECT_FALSE (network.echoOn);
    EXPECT_EQ (network.echoFeedback, 0.0);
    EXPECT_EQ (network.echoLevel, 0.0);
    EXPECT_EQ (network.echoSamples, 13230);
    // 300 ms of a 1.8 s decay is 10 dB down.
    EXPECT_NEAR (20.0 * std::log10 (network.echoMidGain), -10.0, 1e-9);

    s.echoIntensity = 0.5;
    network.configure (s);
    EXPECT_TRUE (network.echoOn);
    EXPECT_GT (network.echoFeedback, 0.0);
}

// Each main line falls 60 dB over its band's decay time, per pass of its loop.
TEST_F (ReverbNetworkConfigure, bandGainsFollowTheBandDecays)
{
    const auto s = settingsWith (2, 2.0, 0.5, 1.0, 3.0);
    network.configure (s);

    for (int slot : { 0, 5, 16, 21 })
    {
        const auto& late = network.lateLines;
        // The loop time sets the loss per pass. A loop of 2205 samples lasts 0.05 s, so with a 2 s
        // decay it drops 1.5 dB and its gain is about 0.841.
        const auto seconds = late.length[1][slot] / 44100.0;
        EXPECT_NEAR (20.0 * std::log10 (late.midGain[1][slot]), -60.0 * seconds / s.decayMid, 1e-9) << "slot " << slot;
        EXPECT_NEAR (20.0 * std::log10 (late.lowGain[1][slot]), -60.0 * seconds / s.decayLow, 1e-9) << "slot " << slot;
        EXPECT_NEAR (20.0 * std::log10 (late.highGain[1][slot]), -60.0 * seconds / s.decayHigh, 1e-9) << "slot " << slot;
        // The loss gain complements the mid gain so that their squares add up to 1: a mid gain of
        // 0.841 goes with about 0.540.
        EXPECT_NEAR (late.lossGain[1][slot], std::sqrt (1.0 - late.midGain[1][slot] * late.midGain[1][slot]), 1e-12);
    }
}

// Over the whole parameter space the engine can hand over, every value configure writes is
// finite and every read the processing makes stays inside its line.
TEST (ReverbNetworkConfigureExtremes, valuesStayFiniteAndReadsStayInsideTheirLines)
{
    const double ratios[] = { 0.1, 1.0, 5.0 };
    int checked = 0;

    for (const double rate : internalRates)
    {
        ReverbNetwork<float> n;
        n.prepare (rate);

        for (int type = 0; type < numRoomTypes; ++type)
            for (const double decay : { 0.2, 40.0 })
                for (const double ratioLo : ratios)
                    for (const double ratioMid : ratios)
                        for (const double size : { 2.0, 60.0 })
                            for (const double amount : { 0.0, 1.0 })
                            {
                                // The engine's decay correction moves a 0.2 s decay down to about
                                // 0.16 s at most; the ratios then scale it.
                                auto s = settingsWith (type, decay, ratioLo, ratioMid, 5.0 / ratioLo);
                                // Together with the 0.2 s setting this reaches the 0.16 s named
                                // above, and it shortens all three bands alike.
                                s.decayLow *= 0.8;
                                s.decayMid *= 0.8;
                                s.decayHigh *= 0.8;
                                s.size = size;
                                // One amount moves all these controls to the same end together,
                                // which keeps the number of combinations manageable while still
                                // reaching both limits.
                                s.density = s.diffusion = s.attack = s.spread = s.modulation = s.echoIntensity = amount;
                                s.width = 180.0 * amount;
                                s.echoSize = amount > 0.5 ? 750.0 : 50.0;
                                s.predelay = 1000.0 * amount;
                                // At amount 1 the crossovers are deliberately crossed, low at 5000
                                // Hz and high at 200 Hz, and so are the cuts below, at 10000 and
                                // 200 Hz. Configure must give finite coefficients for that order
                                // too.
                                s.crossoverLow = amount > 0.5 ? 5000.0 : 20.0;
                                s.crossoverHigh = amount > 0.5 ? 200.0 : 16000.0;
                                s.loCut = amount > 0.5 ? 10000.0 : 20.0;
                                s.hiCut = amount > 0.5 ? 200.0 : 20000.0;
                                n.configure (s);
                                n.reset();
                                ++checked;

                                // The assertions below end the test at the first failure, so this
                                // message has to identify the one combination that was being
                                // checked.
                                const auto where = ::testing::Message() << "room " << type << ", decay " << decay << " s, ratios " << ratioLo << "/" << ratioMid << ", " << size << " m, amount " << amount << " at " << rate << " Hz";

                                for (int c = 0; c < 2; ++c)
                                {
                                    for (int slot = 0; slot < 22; ++slot)
                                    {
                                        const auto& late = n.lateLines;
                                        const auto feedGain = late.feedGain[c][slot], lowGain = late.lowGain[c][slot], midGain = late.midGain[c][slot], highGain = late.highGain[c][slot];
                                        ASSERT_TRUE (std::isfinite (feedGain) && std::isfinite (lowGain) && std::isfinite (midGain) && std::isfinite (highGain) && std::isfinite (late.lossGain[c][slot])) << where;
                                        // A loop gain of 1 would never decay. The check runs on
                                        // the float build because a gain extremely close to 1 can
                                        // round up to 1 there while still being below it in
                                        // double.
                                        ASSERT_TRUE (lowGain < 1.0f && midGain < 1.0f && highGain < 1.0f) << where << ": a loop gain reaches 1";
                                        ASSERT_GE (late.length[c][slot], 1) << where;
                                        ASSERT_LE (late.length[c][slot], late.lineMask) << where;
                                        ASSERT_LE (late.feedDelay[c][slot], late.feedLine[c].mask) << where;
                                    }

                                    // Input diffuser lengths are indexed by stage and then
                                    // channel, output diffuser lengths by channel and then stage.
                                    for (int k = 0; k < 4; ++k)
                                        ASSERT_TRUE (n.inputDiffuserLength[k][c] >= 1 && n.inputDiffuserLength[k][c] <= n.inputDiffuser[k].mask) << where;

                                    // Stage 0 is left out because its modulated read reaches
                                    // further than its nominal length. It has its own check below.
                                    for (int k = 1; k < 8; ++k)
                                        ASSERT_TRUE (n.outputDiffuserLength[c][k] >= 1 && n.outputDiffuserLength[c][k] <= n.outputDiffuser[k].mask) << where;

                                    // The modulated first stage reads h(n) to h(n + 3) at up to
                                    // length - 1 + depth.
                                    ASSERT_GE (n.outputModDepth, 0.0f) << where;
                                    // The cast drops the fraction to find the whole sample n, and
                                    // the 3 covers the furthest point read. A length of 500 with a
                                    // depth of 10.5 gives 509 + 3 = 512.
                                    const auto deepest = static_cast<int> (static_cast<float> (n.outputDiffuserLength[c][0] - 1) + n.outputModDepth) + 3;
                                    ASSERT_LE (deepest, n.outputDiffuser[0].mask) << where;
                                    // With a depth of zero or more, length - 1 is the shallowest
                                    // point of the sweep, and it has to stay at least one sample
                                    // back.
                                    ASSERT_GE (n.outputDiffuserLength[c][0] - 1, 1) << where;
                                }

                                // This read swings around a centre, so its deepest point adds the
                                // depth: centre 100 and depth 20.5 give 119 + 3 = 122. The check
                                // on centre minus depth covers the shallow end, which stays at
                                // least one sample back after the same subtraction of 1.
                                const auto deepestAllpass = static_cast<int> (n.modAllpassCentre + n.modAllpassDepth - 1.0f) + 3;
                                ASSERT_LE (deepestAllpass, n.modAllpassLine.mask) << where;
                                ASSERT_GE (n.modAllpassCentre - n.modAllpassDepth, 2.0f) << where;
                                ASSERT_LE (n.predelaySamples, n.predelayLine.mask) << where;
                                ASSERT_LE (n.echoSamples, n.echoLine.mask) << where;

                                for (int i = 0; i < n.earlyTaps.count(); ++i)
                                {
                                    const auto& tap = n.earlyTaps[i];
                                    ASSERT_TRUE (std::isfinite (tap.gainL) && std::isfinite (tap.gainR)) << where;
                                    // A stage equal to the number of diffuser stages is allowed,
                                    // so taps have one more possible source than there are stages,
                                    // and stage 0 stays valid when there are none.
                                    ASSERT_LE (tap.stage, n.inputDiffuserStages) << where;
                                    ASSERT_LE (tap.delay, n.tapSources.mask) << where;
                                }

                                // The braced list must hold values of a single type, so a member
                                // that stays double in the float build needs a check of its own.
                                for (const auto v : { n.echoFeedback, n.echoLevel, n.echoLowGain, n.echoMidGain, n.echoHighGain, n.crossoverLowCoeff, n.crossoverHighCoeff, n.widthDirect, n.widthCross, n.earlyDirect, n.earlyCross, n.colourFilter.b0, n.colourFilter.b1, n.outputModDepth, n.modAllpassDepth })
                                    ASSERT_TRUE (std::isfinite (v)) << where;

                                for (const auto& stereoBand : n.octaveEq)
                                    for (const auto& band : { stereoBand.channel (0), stereoBand.channel (1) })
                                        ASSERT_TRUE (std::isfinite (band.b0) && std::isfinite (band.a1) && std::isfinite (band.a2)) << where;

                                for (const auto v : { n.loCutStage1.channel (0).a1, n.loCutStage2.channel (0).b0, n.loCutStage2.channel (0).a2, n.hiCutStage1.channel (0).b0, n.hiCutStage2.channel (0).a1 })
                                    ASSERT_TRUE (std::isfinite (v)) << where;
                            }
    }

    // If the rate list or the room types were empty, no assertion above would run and the test
    // would pass without checking anything.
    EXPECT_GT (checked, 0);
}
