/*
 * Checks what a ReverbNetwork holds rather than how it sounds: the size of its delay lines, its
 * state after construction, and what reset and a second prepare leave behind. Each test runs once
 * for float and once for double. The expected sizes sit in one table whose row number also selects
 * the lines to visit, so table and visitor must keep the same order. The late comb lines share
 * storage and go through a check of their own. Tests that look for silence first run signal
 * through the network, since fresh storage would pass without proving anything.
 */
#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

using namespace networktest;

namespace
{
template <typename Sample>
class ReverbNetworkStructure : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ReverbNetworkStructure, SampleTypes);

// A row's position is its key: the tests pass the same number to forEachLineOfKind, so moving a
// row means moving its case there too.
struct CapacityRow
{
    const char* lines;
    // The size test picks the column by the index of the rate, 0, 1 or 2, so these follow the
    // order of internalRates.
    int at22050, at44100, at96000;
};

// Every line holds its longest delay at each internal rate, rounded up to a power of two.
constexpr CapacityRow capacityTable[] = {
    { "predelayLine", 32768, 65536, 131072 },
    { "tapSource", 16384, 32768, 65536 },
    { "inputDiffuser", 512, 1024, 2048 },
    { "modAllpassLine", 1024, 2048, 4096 },
    { "echoLine", 32768, 65536, 131072 },
    { "combFeedLine", 32768, 65536, 262144 },
    { "comb line", 8192, 16384, 32768 },
    { "outputDiffuser", 2048, 4096, 8192 },
};

// Hands each line of one table row to check by reference. Row 6 and unknown rows call check zero
// times, so a caller that needs proof of a visit must count the calls.
template <typename Sample, typename Check>
void forEachLineOfKind (ReverbNetwork<Sample>& n, int row, Check&& check)
{
    // The stereo lines hold both channels; the others are one line per channel.
    switch (row)
    {
        case 0:
            check (n.predelayLine);
            break;
        case 1:
            for (int s = 0; s < TapSources<Sample>::numSources; ++s)
            {
                // Held in a named variable because the checks take auto&, which cannot bind to a
                // temporary.
                auto line = tapSourceLine (n.tapSources, s);
                check (line);
            }
            break;
        case 2:
            for (auto& s : n.inputDiffuser)
                check (s);
            break;
        case 3:
            check (n.modAllpassLine);
            break;
        case 4:
            check (n.echoLine);
            break;
        case 5:
            for (auto& line : n.lateLines.feedLine)
                check (line);
            break;
        case 6:
            break; // the late lines share rings: see checkLateRings
        case 7:
            for (auto& s : n.outputDiffuser)
                check (s);
            break;
        default:
            break;
    }
}

// The late lines live four (the last two) to a ring, each ring with one write row.
template <typename Sample>
void checkLateRings (const ReverbNetwork<Sample>& n, int capacity, double rate)
{
    // Expects the state right after prepare or reset: write rows at 0 and rings full of zeros.
    // Once signal has been processed these checks no longer apply.
    const auto& late = n.lateLines;
    EXPECT_EQ (late.lineCapacity(), capacity) << "comb line at " << rate << " Hz";
    // With a power of two as capacity, the mask has all lower bits set, so a position wraps with a
    // single AND: 16384 gives 16383, and position 16384 & 16383 is 0 again.
    EXPECT_EQ (late.lineMask, capacity - 1) << "comb line at " << rate << " Hz";

    int lanes = 0;
    for (int g = 0; g < LateLines<Sample>::numGroups; ++g)
    {
        lanes += LateLines<Sample>::lanesIn (g);
        EXPECT_EQ (late.writeRow[g], 0u) << "comb group " << g << " at " << rate << " Hz";

        for (int c = 0; c < 2; ++c)
        {
            // A ring holds one sample per lane for each position, so four lanes of 16384 take
            // 65536 samples.
            EXPECT_EQ (late.ring[c][g].size(), static_cast<size_t> (capacity * LateLines<Sample>::lanesIn (g))) << "comb group " << g << " at " << rate << " Hz";
            for (auto v : late.ring[c][g])
                if (v != Sample (0))
                {
                    ADD_FAILURE() << "comb group " << g << " keeps a sample";
                    // One message per ring is enough; without the break a ring left unsilenced
                    // would report thousands.
                    break;
                }
        }
    }

    // The lanes of the groups must add up to the slot count, or a late line would have no place in
    // a ring or a ring would carry a spare one.
    EXPECT_EQ (lanes, ReverbNetwork<Sample>::numCombSlots);
}
} // namespace

TYPED_TEST (ReverbNetworkStructure, linesAreSizedForEachInternalRate)
{
    // The same object is prepared for the three rates in turn, so prepare must also resize lines
    // that already have storage.
    ReverbNetwork<TypeParam> network;

    for (int r = 0; r < 3; ++r)
    {
        const auto rate = internalRates[r];
        network.prepare (rate);

        for (int row = 0; row < 8; ++row)
        {
            const auto& expected = capacityTable[row];
            const int capacity = r == 0 ? expected.at22050 : (r == 1 ? expected.at44100 : expected.at96000);
            // Counts the visits, because the expectations sit inside the callback and a row that
            // visited no line would otherwise pass unnoticed.
            int lines = 0;

            if (row == 6)
            {
                checkLateRings (network, capacity, rate);
                continue;
            }

            forEachLineOfKind (network, row, [&] (auto& line)
                               {
                ++lines;
                EXPECT_EQ (line.capacity(), capacity) << expected.lines << " at " << rate << " Hz";
                EXPECT_EQ (line.mask, capacity - 1) << expected.lines << " at " << rate << " Hz";
                EXPECT_EQ (line.writeIndex, 0) << expected.lines << " at " << rate << " Hz"; });

            EXPECT_GT (lines, 0);
        }

        EXPECT_DOUBLE_EQ (network.sampleRate, rate);
        // A one-pole coefficient for a 3 ms time constant: 1 - exp(-1 / n), where n is the number
        // of samples in 3 ms.
        EXPECT_NEAR (network.mixSmoothing, 1.0 - std::exp (-1.0 / (0.003 * rate)), 1e-15) << "3 ms crossfade at " << rate << " Hz";
    }

    // Pins the formula to a number worked out apart from it: 0.003 * 44100 is 132.3 samples, and 1
    // - exp(-1 / 132.3) is about 0.007530.
    network.prepare (44100.0);
    EXPECT_NEAR (network.mixSmoothing, 0.007530, 5e-7);
}

TYPED_TEST (ReverbNetworkStructure, constructorLeavesAPassThroughWithoutStorage)
{
    // No prepare here: the expectations below describe the bare constructor. The plain line
    // reports capacity 0, while lineCapacity of the late lines reads 1 although their ring is
    // empty.
    ReverbNetwork<TypeParam> network;

    EXPECT_EQ (network.sampleRate, 44100.0);
    EXPECT_EQ (network.predelayLine.capacity(), 0);
    EXPECT_EQ (network.lateLines.ring[1][5].size(), 0u);
    EXPECT_EQ (network.lateLines.lineCapacity(), 1);
    EXPECT_EQ (network.lateLineCount, 1);
    EXPECT_EQ (network.lateLines.length[0][0], 2);
    EXPECT_EQ (network.lateLines.lossGain[0][0], 1.0);
    EXPECT_EQ (network.echoSamples, 2);
    EXPECT_EQ (network.modAllpassCentre, TypeParam (2));
    EXPECT_EQ (network.outputDiffuserCoeff, TypeParam (0.6));
    EXPECT_EQ (network.widthDirect, TypeParam (1));
    EXPECT_EQ (network.earlyDirect, TypeParam (1));
    EXPECT_EQ (network.mixSmoothing, 0.01);
    EXPECT_EQ (network.octaveEq[6].channel (1).b0, TypeParam (1));
    EXPECT_EQ (network.loCutStage2.channel (0).b0, TypeParam (1));
    EXPECT_EQ (network.colourFilter.b0, TypeParam (1));
}

// reset silences every line and state, lets the cuts jump to their targets and restarts both
// oscillators, but keeps everything configure wrote.
TYPED_TEST (ReverbNetworkStructure, resetSilencesAndKeepsTheConfiguration)
{
    auto settings = settingsWith (2, 2.5);
    settings.loCut = 150.0;
    settings.hiCut = 6000.0;
    settings.echoIntensity = 0.5;
    auto network = makeNetwork<TypeParam> (44100.0, settings);

    // Fills lines and filter states so that the zeros expected after reset mean something. The
    // 20000 samples exceed the 16384 capacity of a comb line.
    Noise noise (7);
    for (int i = 0; i < 20000; ++i)
    {
        TypeParam l, r;
        network->process (static_cast<TypeParam> (noise.next (0.5)), static_cast<TypeParam> (noise.next (0.5)), l, r);
    }

    // The cuts get new targets after the signal has run, and no sample is processed before reset,
    // so reset itself has to bring the current values to the targets.
    settings.loCut = 400.0;
    settings.hiCut = 3000.0;
    network->configure (settings);

    // Copies taken before reset, one from each group of configured values, to compare with
    // afterwards.
    const auto lateLines = network->lateLineCount;
    const auto firstLength = network->lateLines.length[1][3];
    const auto feedGain = network->lateLines.feedGain[0][2];
    const auto eqB0 = network->octaveEq[4].channel (0).b0;

    network->reset();

    EXPECT_EQ (network->loCutLog, network->loCutLogTarget);
    EXPECT_EQ (network->hiCutLog, network->hiCutLogTarget);
    EXPECT_EQ (network->loCutLog, std::log (400.0));
    EXPECT_EQ (network->loCutMix, network->loCutMixTarget);
    EXPECT_EQ (network->hiCutMix, network->hiCutMixTarget);
    // The two oscillators restart at different phases, so a reset that simply zeroed both would
    // fail here.
    EXPECT_EQ (network->modLfoPhase, 0.25);
    EXPECT_EQ (network->outputLfoPhase, 0.0);
    EXPECT_EQ (network->filterUpdateCounter, 0);

    EXPECT_EQ (network->lateLineCount, lateLines);
    EXPECT_EQ (network->lateLines.length[1][3], firstLength);
    EXPECT_EQ (network->lateLines.feedGain[0][2], feedGain);
    EXPECT_EQ (network->octaveEq[4].channel (0).b0, eqB0);

    for (int row = 0; row < 8; ++row)
    {
        // Row 6 visits no line here; checkLateRings below covers the late lines.
        forEachLineOfKind (*network, row, [&] (auto& line)
                           {
            EXPECT_EQ (line.writeIndex, 0) << capacityTable[row].lines;
            for (auto v : line.samples)
                if (v != TypeParam (0))
                {
                    ADD_FAILURE() << capacityTable[row].lines << " keeps a sample after reset";
                    break;
                } });
    }

    // 16384 is the 44100 Hz entry of the comb line row.
    checkLateRings (*network, 16384, 44100.0);

    for (int c = 0; c < 2; ++c)
    {
        for (int slot = 0; slot < ReverbNetwork<TypeParam>::numCombSlots; ++slot)
        {
            EXPECT_EQ (network->lateLines.lowState[c][slot], TypeParam (0));
            EXPECT_EQ (network->lateLines.highSplitState[c][slot], TypeParam (0));
        }

        EXPECT_EQ (network->echoLowState[c], TypeParam (0));
        EXPECT_EQ (network->echoHighState[c], TypeParam (0));
        EXPECT_EQ (network->colourX1[c], TypeParam (0));
        EXPECT_EQ (network->colourY1[c], TypeParam (0));
        EXPECT_EQ (network->loCutStage1.channel (c).x1, TypeParam (0));
        EXPECT_EQ (network->loCutStage1.channel (c).y1, TypeParam (0));
        EXPECT_EQ (network->hiCutStage1.channel (c).y1, TypeParam (0));
        EXPECT_EQ (network->hiCutStage2.channel (c).y1, TypeParam (0));
        EXPECT_EQ (network->loCutStage2.channel (c).z1, TypeParam (0));
        EXPECT_EQ (network->loCutStage2.channel (c).z2, TypeParam (0));

        for (auto& band : network->octaveEq)
        {
            EXPECT_EQ (band.z1[c], TypeParam (0));
            EXPECT_EQ (band.z2[c], TypeParam (0));
        }
    }

    // The cut coefficients are made for the new frequencies at once.
    ReverbNetwork<TypeParam> reference;
    // The reference gets the two cut frequencies directly and computes its coefficients once.
    // Exact equality shows that reset recomputed them too; coefficients still belonging to 150 Hz
    // and 6000 Hz would differ.
    reference.prepare (44100.0);
    reference.loCutLog = std::log (400.0);
    reference.hiCutLog = std::log (3000.0);
    reference.updateOutputFilters();
    EXPECT_EQ (network->loCutStage1.channel (0).a1, reference.loCutStage1.channel (0).a1);
    EXPECT_EQ (network->hiCutStage2.channel (1).b0, reference.hiCutStage2.channel (1).b0);
}

TYPED_TEST (ReverbNetworkStructure, preparingTwiceGivesTheSameSilentNetwork)
{
    auto network = makeNetwork<TypeParam> (96000.0, settingsWith (2, 1.8));

    for (int i = 0; i < 1000; ++i)
    {
        TypeParam l, r;
        network->process (TypeParam (0.25), TypeParam (-0.25), l, r);
    }

    // Prepares again at the same rate with signal still inside; the capacities must match the
    // 96000 Hz column of the table.
    network->prepare (96000.0);
    EXPECT_EQ (network->lateLines.feedLine[1].capacity(), 262144);
    EXPECT_EQ (network->predelayLine.capacity(), 131072);

    network->configure (settingsWith (2, 1.8));
    network->reset();
    // The output must be exactly zero, so any remainder of the earlier 0.25 input that comes out
    // within these 4000 samples fails the test. ASSERT stops at the first such sample.
    const auto out = renderImpulse (*network, 4000, 0.0, 0.0);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (out.left[i] == 0.0 && out.right[i] == 0.0) << "sample " << i << " after a second prepare";
}
