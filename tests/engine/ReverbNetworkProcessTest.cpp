/*
 * Runs reverb networks from makeNetwork on an impulse or on seeded noise and compares the stereo
 * output with tap positions worked out from the room table, with a requested decay time, with
 * another network's output or with fixed limits. lateStartOf and lastFeedOf divide a response in
 * time: before the first only early taps can sound, and after the second the tail just decays.
 * Output is held as double whatever the sample type, so float and double networks are measured
 * alike. Several tests read the network's own fields, so they depend on its layout, such as active
 * late lines sitting in slots from 0 and again from 16.
 */
#include "NetworkTestSupport.h"

#include "engine/RoomTuning.h"
#include "engine/ScopedFlushToZero.h"
#include "processor/ParameterSpec.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace networktest;

namespace
{
// Index into both roomTuning().rooms and roomTypeNames, so it has to follow the order of those
// tables.
constexpr int hall = 2;

// Works on a copy, so the caller's settings keep their cuts. Tests that compare exact gains or
// time a decay start from this, because an active cut filter would reshape the response they
// measure.
NetworkSettings withoutCuts (NetworkSettings s)
{
    s.loCut = 20.0;
    s.hiCut = 20000.0;
    return s;
}

// The first sample at which the late lines can sound: the earliest feed tap of an active line.
template <typename Sample>
int lateStartOf (const ReverbNetwork<Sample>& n)
{
    // Starts above any real delay so that the first active line replaces it; with no active line
    // this value is returned as it is.
    int start = 1 << 30;
    for (int c = 0; c < 2; ++c)
    {
        for (int slot = 0; slot < n.lateLineCount; ++slot)
            start = std::min (start, static_cast<int> (n.lateLines.feedDelay[c][slot]));
        // The extra lines have their own block of slots from 16 up. Slots between lateLineCount
        // and 16 are inactive, so their feed delays must not take part in the minimum.
        for (int slot = 16; slot < 16 + n.extraLineCount; ++slot)
            start = std::min (start, static_cast<int> (n.lateLines.feedDelay[c][slot]));
    }
    return start;
}

// The last sample at which new input reaches the late lines; after it the tail only decays.
template <typename Sample>
int lastFeedOf (const ReverbNetwork<Sample>& n)
{
    // With no active line the result stays 0, which means the tail counts as decaying from the
    // start.
    int last = 0;
    for (int c = 0; c < 2; ++c)
    {
        for (int slot = 0; slot < n.lateLineCount; ++slot)
            last = std::max (last, static_cast<int> (n.lateLines.feedDelay[c][slot]));
        for (int slot = 16; slot < 16 + n.extraLineCount; ++slot)
            last = std::max (last, static_cast<int> (n.lateLines.feedDelay[c][slot]));
    }
    return last;
}

// Adds the squares of both channels, so a tail that moves between left and right keeps its energy.
// The right channel must be at least as long as the left, which sets the length.
std::vector<double> energyOf (const Stereo& s)
{
    std::vector<double> e (s.left.size());
    for (size_t i = 0; i < e.size(); ++i)
        e[i] = s.left[i] * s.left[i] + s.right[i] * s.right[i];
    return e;
}

// Takes energies, hence the factor 10 and not 20: a ratio of 1e-8 gives -80 dB. A numerator of
// zero gives minus infinity, which still passes a "less than" check.
double ratioDb (double numerator, double denominator)
{
    return 10.0 * std::log10 (numerator / denominator);
}
} // namespace

//==============================================================================
// "Hall" at 44.1 kHz with both cuts out: before the late lines start, the output holds the
// zero-time pair at samples 0 and 56 and the undiffused taps at the samples the room's times
// give, with the room's early level and panning, and exact silence everywhere else.
TEST (ReverbNetworkEarlyWindow, hallTapsLandOnTheirSamplesAndNothingElseSounds)
{
    const auto s = withoutCuts (settingsWith (hall, 1.8));
    auto network = makeNetwork<double> (44100.0, s);
    const auto lateStart = lateStartOf (*network);
    // One sample more than the window, so that the sample at lateStart itself can be read at the
    // end of the test.
    const auto out = renderImpulse (*network, lateStart + 1);

    const auto& header = roomTuning().header;
    const auto& room = roomTuning().rooms[hall];
    const auto R = [&room] (int j)
    { return room.values[j]; };
    // Straight line through the levels at 30 m and 55 m: size 30 gives the first, 55 the second,
    // and 42.5 the mean of the two. Sizes outside that span extrapolate.
    const auto level = R (RoomEntry::earlyLevelDb30) + (s.size - 30.0) / 25.0 * (R (RoomEntry::earlyLevelDb55) - R (RoomEntry::earlyLevelDb30));
    // The early level falls linearly with diffusion and is zero at 1.0, which the next test relies
    // on.
    const auto earlyLevel = std::pow (10.0, (level + R (RoomEntry::earlyLevelDb)) / 20.0) * (1.0 - s.diffusion);
    const auto w = s.width / 180.0;
    // Angle of the final left/right mix. Width 0 gives 45 degrees, an equal blend of both sides;
    // width 180 gives w = 1 and, for a positive exponent, phi = 0, so the sides stay apart.
    const auto phi = std::pow (1.0 - w, header[TuningHeader::widthCurveExponent]) * pi / 4.0;
    const auto stages = std::lround (R (RoomEntry::inputStagesSparse) + (R (RoomEntry::inputStagesDense) - R (RoomEntry::inputStagesSparse)) * s.density);

    // Keyed by sample, with the left value first and the right second. Taps that round to the same
    // sample share an entry and add up, as they do in the output.
    std::map<int, std::pair<double, double>> expected;
    int rank[2] = { 0, 0 };

    for (int row = 0; row < room.tapCount; ++row)
    {
        const auto& tap = room.taps[row];
        const auto side = tap.pan >= 0.0 ? 1 : 0;
        // Counted for each row, before the window check can skip it, since a tap's place on its
        // side decides which diffusion stage it reads. A centred tap counts as a right-hand one.
        const auto sideRank = rank[side]++;
        // Zero-time taps ignore the room size: one panned right gets the fixed header time, the
        // others land on sample 0. The remaining taps have their table time scaled and offset by
        // size.
        const auto ms = tap.time <= 0.0 ? (tap.pan > 0.0 ? header[TuningHeader::zeroTimeTapMs] : 0.0)
                                        : tap.time * (s.size * R (RoomEntry::earlyScalePerMetre) + R (RoomEntry::earlyScale)) + s.size * R (RoomEntry::earlyOffsetPerMetreMs) + R (RoomEntry::earlyOffsetMs);
        // Milliseconds times 44.1 samples per millisecond, rounded to the nearest: 1.275 ms is
        // 56.2 samples and lands on 56.
        const auto sample = static_cast<int> (std::lround (ms * 44.1));

        // From lateStart on the late lines sound too, so a tap there can't be checked by itself.
        if (sample >= lateStart)
            continue;

        // Checks the assumption behind the expected values: source 0 is the undiffused one, so a
        // tap is a single sample scaled by its gain. The integer division moves later taps to
        // later stages; with 4 stages, side ranks 0 to 3 give 0 (15 / 20) and rank 4 gives 1 (20 /
        // 20).
        ASSERT_EQ (tap.time <= 0.0 ? 0 : std::min<long> (sideRank * (stages + 1) / 20, stages), 0) << "row " << row << " in the window reads a diffused source";

        // Constant-power pan: at full width a pan of -1 gives angle 0, all left, and +1 gives 90
        // degrees, all right. At width 0 each tap sits at 45 degrees.
        const auto theta = (tap.pan * w + 1.0) * pi / 4.0;
        const auto gainL = earlyLevel * tap.gain * std::cos (theta);
        const auto gainR = earlyLevel * tap.gain * std::sin (theta);
        // A new entry starts as a pair of zeros, so adding to it works for the first tap on a
        // sample as well.
        auto& e = expected[sample];
        e.first += gainR * std::sin (phi) + gainL * std::cos (phi);
        e.second += gainL * std::sin (phi) + gainR * std::cos (phi);
    }

    ASSERT_EQ (expected.count (0), 1u) << "zero-time tap at sample 0";
    ASSERT_EQ (expected.count (56), 1u) << "zero-time tap at sample 56 (1.275 ms)";
    EXPECT_GE (expected.size(), 4u) << "taps before the late sound at " << lateStart << " samples";

    for (int i = 0; i < lateStart; ++i)
    {
        const auto found = expected.find (i);
        if (found == expected.end())
        {
            // Compared with exact zero and not a tolerance, so even a faint leak from a filter or
            // a late line fails. ASSERT stops at the first bad sample instead of reporting
            // thousands.
            ASSERT_EQ (out.left[static_cast<size_t> (i)], 0.0) << "left, sample " << i << " (" << i / 44.1 << " ms)";
            ASSERT_EQ (out.right[static_cast<size_t> (i)], 0.0) << "right, sample " << i << " (" << i / 44.1 << " ms)";
        }
        else
        {
            EXPECT_NEAR (out.left[static_cast<size_t> (i)], found->second.first, 1e-12) << "left tap at sample " << i;
            EXPECT_NEAR (out.right[static_cast<size_t> (i)], found->second.second, 1e-12) << "right tap at sample " << i;
            // Rules out a tap that is missing but whose expected gain is so small that silence
            // would pass the tolerance above.
            EXPECT_NE (out.left[static_cast<size_t> (i)], 0.0) << "sample " << i;
        }
    }

    // Proves that the window ends where lateStartOf says; a start reported too early would leave
    // this sample silent and the window shorter than it should be.
    EXPECT_NE (out.left[static_cast<size_t> (lateStart)], 0.0) << "the late sound starts at sample " << lateStart;
}

// With diffusion at 1.0 the early level's factor 1 - diffusion is zero, so nothing may sound
// before the late lines. The decay tests depend on this to measure the late tail alone.
TEST (ReverbNetworkEarlyWindow, fullDiffusionSilencesTheEarlyTaps)
{
    auto s = withoutCuts (settingsWith (hall, 1.8));
    s.diffusion = 1.0;
    auto network = makeNetwork<double> (44100.0, s);
    const auto lateStart = lateStartOf (*network);
    const auto out = renderImpulse (*network, lateStart);

    for (int i = 0; i < lateStart; ++i)
    {
        ASSERT_EQ (out.left[static_cast<size_t> (i)], 0.0) << "sample " << i;
        ASSERT_EQ (out.right[static_cast<size_t> (i)], 0.0) << "sample " << i;
    }
}

//==============================================================================
struct DecayCase
{
    // Index into roomTypeNames; the size is in metres, the decay in seconds and the rate in Hz.
    int roomType;
    double size;
    double decay;
    double rate;
};

class ReverbNetworkDecay : public ::testing::TestWithParam<DecayCase>
{
};

// With equal band decays and no echo the late tail loses 60 dB in the decay time asked for,
// measured from the backward-integrated energy between -5 and -35 dB once the last feed tap
// has passed (the feeds spread the input over up to half a second).
TEST_P (ReverbNetworkDecay, lateTailFallsSixtyDecibelsInTheDecayTime)
{
    const auto c = GetParam();
    auto s = withoutCuts (settingsWith (c.roomType, c.decay));
    s.size = c.size;
    // Removes the early taps, so the energy curve holds late sound only.
    s.diffusion = 1.0;
    auto network = makeNetwork<double> (c.rate, s);

    // Waits another 50 ms after the last feed tap, 2205 samples at 44.1 kHz, so that no fresh
    // input falls inside the measured slope.
    const auto tailStart = lastFeedOf (*network) + static_cast<int> (0.05 * c.rate);
    // The fit needs the curve down to -35 dB, which takes 35/60 of the decay time. For 1.8 s that
    // is 1.05 s of the 2.0 s rendered, leaving room so that the cut-off end hardly bends the
    // backward integral.
    const auto out = renderImpulse (*network, tailStart + static_cast<int> ((1.0 * c.decay + 0.2) * c.rate));
    const auto measured = schroederDecayTime (energyOf (out), c.rate, static_cast<size_t> (tailStart));

    // Judged as a ratio, so the 5 % tolerance means the same for short and long decays: 1.8 s may
    // measure from 1.71 to 1.89 s.
    EXPECT_NEAR (measured / c.decay, 1.0, 0.05) << roomTypeNames[c.roomType] << ", " << c.size << " m, " << c.rate << " Hz: asked for "
                                                << c.decay << " s, measured " << measured << " s";
}

INSTANTIATE_TEST_SUITE_P (RoomsSizesDecays,
                          ReverbNetworkDecay,
                          ::testing::Values (DecayCase { hall, 40.0, 1.8, 44100.0 },
                                             DecayCase { hall, 10.0, 0.6, 44100.0 },
                                             DecayCase { hall, 60.0, 3.0, 22050.0 },
                                             DecayCase { 0, 25.0, 1.2, 44100.0 },
                                             DecayCase { 7, 50.0, 2.5, 22050.0 },
                                             DecayCase { 12, 5.0, 0.8, 96000.0 }));

struct BandDecayCase
{
    double decayLow, decayMid, decayHigh;
};

class ReverbNetworkBandDecay : public ::testing::TestWithParam<BandDecayCase>
{
};

// Far below the low crossover and far above the high one the tail decays at the low and the
// high band's own rate. The band splits are gentle one-poles, so each band is measured with
// the crossovers moved away from it: at the default crossovers a third of the mid band still
// reaches 12 kHz.
TEST_P (ReverbNetworkBandDecay, lowAndHighBandsFollowTheirDecays)
{
    const auto c = GetParam();
    const auto rate = 44100.0;

    // Builds a new network per call, so the low and the high measurement share no state, only the
    // decays of the test case.
    const auto bandDecay = [&] (double crossoverLow, double crossoverHigh, double centre)
    {
        auto s = withoutCuts (settingsWith (hall, c.decayMid));
        s.decayLow = c.decayLow;
        s.decayHigh = c.decayHigh;
        s.diffusion = 1.0;
        s.crossoverLow = crossoverLow;
        s.crossoverHigh = crossoverHigh;
        auto network = makeNetwork<double> (rate, s);

        // The render follows the slowest band, so it is long enough whichever band is being
        // measured.
        const auto longest = std::max ({ c.decayLow, c.decayMid, c.decayHigh });
        const auto tailStart = lastFeedOf (*network) + static_cast<int> (0.05 * rate);
        const auto out = renderImpulse (*network, tailStart + static_cast<int> ((1.0 * longest + 0.2) * rate));
        // Two band-passes in series, so that the slower bands an octave or more away stay
        // far below the band measured.
        const auto l = bandPass (bandPass (out.left, centre, 2.0, rate), centre, 2.0, rate);
        // Both channels get identical filters, since their energies are summed into one decay
        // curve.
        const auto r = bandPass (bandPass (out.right, centre, 2.0, rate), centre, 2.0, rate);
        return schroederDecayTime (energyOf ({ l, r }), rate, static_cast<size_t> (tailStart));
    };

    // The low band is measured at 100 Hz, 50 times below its crossover, and the high band at 12
    // kHz, 60 times above its own. That leaves the mid band little share in either.
    const auto low = bandDecay (5000.0, 16000.0, 100.0);
    const auto high = bandDecay (20.0, 200.0, 12000.0);
    // A decay measured in one band of a few dozen modes scatters by up to about 10 %, even
    // with equal band decays; a band that followed the mid decay instead would be off by 2x.
    EXPECT_NEAR (low / c.decayLow, 1.0, 0.15) << "100 Hz band: asked for " << c.decayLow << " s, measured " << low << " s";
    EXPECT_NEAR (high / c.decayHigh, 1.0, 0.15) << "12 kHz band: asked for " << c.decayHigh << " s, measured " << high << " s";
}

INSTANTIATE_TEST_SUITE_P (Ratios,
                          ReverbNetworkBandDecay,
                          ::testing::Values (BandDecayCase { 2.0, 1.0, 0.5 }, BandDecayCase { 0.6, 1.2, 2.4 }, BandDecayCase { 3.0, 1.5, 0.8 }));

//==============================================================================
// At full width a left-only impulse reaches the right output only through the right-hand
// zero-time tap, which reads both channels.
TEST (ReverbNetworkWidth, fullWidthKeepsTheSidesApartButForTheZeroTimeTap)
{
    auto s = withoutCuts (settingsWith (hall, 1.8));
    s.width = 180.0;
    auto network = makeNetwork<double> (44100.0, s);
    // The impulse goes into the left input alone, so anything on the right has crossed over inside
    // the network.
    const auto out = renderImpulse (*network, 44100, 1.0, 0.0);

    double leftEnergy = 0.0;
    for (size_t i = 0; i < out.right.size(); ++i)
    {
        leftEnergy += out.left[i] * out.left[i];
        // The expected value is half the tap's right gain because only one of the two channels it
        // reads carries the impulse.
        if (i == 56)
            EXPECT_NEAR (out.right[i], 0.5 * network->earlyTaps[1].gainR, 1e-15) << "the zero-time tap at 56 samples";
        else
            ASSERT_EQ (out.right[i], 0.0) << "right channel at sample " << i << " (" << i / 44.1 << " ms)";
    }

    // Without this a network that outputs nothing at all would fail only at the single tap sample;
    // it also shows that the left side did sound.
    EXPECT_GT (leftEnergy, 0.0);
}

// At width 0 both outputs carry the same mix; they differ only by the rounding of
// cos 45 degrees against sin 45 degrees, within one ulp of the response's level.
TEST (ReverbNetworkWidth, zeroWidthGivesEqualChannels)
{
    auto s = settingsWith (hall, 1.8);
    s.width = 0.0;
    auto network = makeNetwork<double> (44100.0, s);
    const auto out = renderImpulse (*network, 44100, 1.0, 0.0);

    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
        // Keeps the largest difference over the whole second, to be held against the loudest
        // sample and not against the sample where it occurred.
        worst = std::max (worst, std::abs (out.left[i] - out.right[i]));
    }

    // Spacing of doubles at the peak, for example 2^-54 at 0.25. The step goes towards 1.0, so it
    // is positive as long as the peak is below 1.
    const auto ulp = std::nextafter (peak, 1.0) - peak;
    EXPECT_GT (peak, 0.0);
    EXPECT_LE (worst, ulp) << "left and right differ by up to " << worst / ulp << " ulp of the peak level";
}

//==============================================================================
// The 32-bit build sounds like the 64-bit one: their impulse responses differ by no more
// than single-precision rounding explains.
TEST (ReverbNetworkBuilds, floatAndDoubleImpulseResponsesAgree)
{
    // Both pairs must have the same type for the list to be deduced, so the second case changes
    // its fields in a lambda that is called on the spot and returns the settings.
    for (const auto& [name, settings] : { std::pair { "defaults", settingsWith (hall, 1.8) },
                                          std::pair { "modulated echo", []
                                                      {
                                                          auto s = settingsWith (hall, 3.0, 1.5, 1.0, 0.5);
                                                          s.modulation = 1.0;
                                                          s.echoIntensity = 0.5;
                                                          s.loCut = 120.0;
                                                          return s;
                                                      }() } })
    {
        // Declared inside the loop so that it spans the building and rendering of both networks in
        // each pass.
        ScopedFlushToZero flushToZero;
        auto wide = makeNetwork<double> (44100.0, settings);
        auto narrow = makeNetwork<float> (44100.0, settings);
        const auto a = renderImpulse (*wide, 44100);
        const auto b = renderImpulse (*narrow, 44100);

        // Energies over both channels and the full second. The limit of -80 dB allows an error of
        // 1e-4 of the response's amplitude, and a NaN from the float network makes the comparison
        // fail.
        double signal = 0.0, error = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            signal += a.left[i] * a.left[i] + a.right[i] * a.right[i];
            error += (a.left[i] - b.left[i]) * (a.left[i] - b.left[i]) + (a.right[i] - b.right[i]) * (a.right[i] - b.right[i]);
        }

        EXPECT_LT (ratioDb (error, signal), -80.0) << name << ": the float build's error is " << ratioDb (error, signal) << " dB re the response";
    }
}

// Empty on purpose: it only carries the type, so that each TYPED_TEST below runs once with float
// and once with double as TypeParam.
template <typename Sample>
class ReverbNetworkRuns : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ReverbNetworkRuns, SampleTypes);

// Continues from whatever state the network is in and does not reset it, so callers who compare
// runs must begin from equal states. Equal seeds give equal input.
template <typename Sample>
Stereo renderNoise (ReverbNetwork<Sample>& network, int numSamples, std::uint64_t seed)
{
    Noise noise (seed);
    Stereo out { std::vector<double> (static_cast<size_t> (numSamples)), std::vector<double> (static_cast<size_t> (numSamples)) };

    for (int i = 0; i < numSamples; ++i)
    {
        Sample l, r;
        // The two draws are separate statements, which fixes their order. Written as arguments of
        // process they could be evaluated in either order and swap the channels between compilers.
        const auto x = static_cast<Sample> (noise.next (0.5));
        const auto y = static_cast<Sample> (noise.next (0.5));
        network.process (x, y, l, r);
        out.left[static_cast<size_t> (i)] = l;
        out.right[static_cast<size_t> (i)] = r;
    }

    return out;
}

// Covers two cases: two networks built alike, and one network run again after reset. Modulation
// and echo are on, so reset also has to restore oscillator phases and the echo's contents for the
// second run to match.
TYPED_TEST (ReverbNetworkRuns, sameSettingsGiveBitIdenticalOutput)
{
    auto s = settingsWith (5, 2.2);
    s.modulation = 0.8;
    s.echoIntensity = 0.3;
    s.loCut = 60.0;
    auto first = makeNetwork<TypeParam> (44100.0, s);
    auto second = makeNetwork<TypeParam> (44100.0, s);

    const auto a = renderNoise (*first, 20000, 11);
    const auto b = renderNoise (*second, 20000, 11);
    first->reset();
    const auto c = renderNoise (*first, 20000, 11);

    for (size_t i = 0; i < a.left.size(); ++i)
    {
        // Plain equality without a tolerance; a NaN on either side fails as well, since it never
        // equals itself.
        ASSERT_TRUE (a.left[i] == b.left[i] && a.right[i] == b.right[i]) << "two networks differ at sample " << i;
        ASSERT_TRUE (a.left[i] == c.left[i] && a.right[i] == c.right[i]) << "a reset network differs at sample " << i;
    }
}

// configure runs between blocks while audio plays: it must leave every line's contents and
// write position, every filter state and both oscillator phases as they were.
TYPED_TEST (ReverbNetworkRuns, configureLeavesTheSignalStateAlone)
{
    auto network = makeNetwork<TypeParam> (44100.0, settingsWith (hall, 2.0));
    // Fills the lines and filter states with signal first; on a fresh network a configure that
    // cleared them could go unnoticed.
    renderNoise (*network, 5000, 3);

    const auto snapshot = [] (const ReverbNetwork<TypeParam>& n)
    {
        // The cut smoothing values are included, so new cut settings may only take effect while
        // samples are processed, not inside configure.
        std::vector<double> v { n.modLfoPhase, n.outputLfoPhase, n.loCutLog, n.hiCutLog, n.loCutMix, n.hiCutMix, static_cast<double> (n.filterUpdateCounter) };

        const auto addLine = [&v] (const auto& line)
        {
            v.push_back (line.writeIndex);
            // Two sums stand in for a copy of the line. The plain sum would miss samples that
            // changed places, but the weights from 0 to 96 catch most such moves. Both are added
            // up in a fixed order, so unchanged contents give exactly equal sums.
            double sum = 0.0, weighted = 0.0;
            for (size_t i = 0; i < line.samples.size(); ++i)
            {
                sum += line.samples[i];
                weighted += line.samples[i] * static_cast<double> (i % 97);
            }
            v.push_back (sum);
            v.push_back (weighted);
        };

        addLine (n.predelayLine);
        addLine (n.modAllpassLine);
        addLine (n.echoLine);
        for (int s = 0; s < TapSources<TypeParam>::numSources; ++s)
            addLine (tapSourceLine (n.tapSources, s));
        for (auto& s : n.inputDiffuser)
            addLine (s);
        for (auto& s : n.outputDiffuser)
            addLine (s);

        for (int c = 0; c < 2; ++c)
        {
            addLine (n.lateLines.feedLine[c]);
            // Goes through all slots, active or not, so that the comparison covers the same lines
            // even if configure changes how many are in use.
            for (int slot = 0; slot < ReverbNetwork<TypeParam>::numCombSlots; ++slot)
            {
                // A late line's history as it would read it, from its latest write back.
                double sum = 0.0, weighted = 0.0;
                for (std::int32_t d = 0; d < n.lateLines.lineCapacity(); ++d)
                {
                    const double x = n.lateLines.history (c, slot, d);
                    sum += x;
                    weighted += x * static_cast<double> (d % 97);
                }
                v.push_back (sum);
                v.push_back (weighted);
                v.push_back (n.lateLines.lowState[c][slot]);
                v.push_back (n.lateLines.highSplitState[c][slot]);
            }
            for (auto& band : n.octaveEq)
                v.insert (v.end(), { double (band.z1[c]), double (band.z2[c]) });
            v.insert (v.end(), { double (n.echoLowState[c]), double (n.echoHighState[c]), double (n.colourX1[c]), double (n.colourY1[c]) });
            // The recursive memories of the cut filters: clearing one while its settings change
            // would make a click in the running audio.
            v.insert (v.end(), { double (n.loCutStage1.channel (c).x1), double (n.loCutStage1.channel (c).y1), double (n.hiCutStage1.channel (c).y1), double (n.hiCutStage2.channel (c).y1), double (n.loCutStage2.channel (c).z1), double (n.loCutStage2.channel (c).z2) });
        }

        return v;
    };

    const auto before = snapshot (*network);
    // Differs in room, decay, size, density, echo and cuts, so that configure has real work to do;
    // with the old settings the test would prove little.
    auto other = settingsWith (9, 7.0, 3.0, 0.5, 0.2);
    other.size = 3.0;
    other.density = 0.0;
    other.echoIntensity = 1.0;
    other.loCut = 900.0;
    other.hiCut = 900.0;
    network->configure (other);

    // Exact vector equality: the rule is that nothing moves, not that it moves little.
    EXPECT_EQ (snapshot (*network), before);
}

// These calls have to be fit for an audio thread, where an allocation can block. The network is
// built before the counter exists, because construction is free to allocate.
TYPED_TEST (ReverbNetworkRuns, configureProcessAndResetAllocateNothing)
{
    auto network = makeNetwork<TypeParam> (96000.0, settingsWith (hall, 1.8));

    auto busy = settingsWith (4, 12.0, 2.0, 0.5, 3.0);
    busy.density = 1.0;
    busy.echoIntensity = 0.8;
    busy.modulation = 1.0;
    busy.loCut = 300.0;
    busy.hiCut = 2000.0;

    std::int64_t allocations = 0;
    {
        AllocationCounter counter;
        network->configure (busy);
        for (int i = 0; i < 4000; ++i)
        {
            TypeParam l, r;
            // An impulse of 0.5 every 100 samples, 40 in all, keeps signal in the network while it
            // runs on the busy settings.
            network->process (TypeParam (i % 100 == 0 ? 0.5 : 0.0), TypeParam (0), l, r);
        }
        network->configure (settingsWith (hall, 1.8));
        network->reset();
        network->updateOutputFilters();
        // Read before the counter's scope closes and checked only afterwards, so the assertion's
        // own work is not counted.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
}

//==============================================================================
struct StabilityCase
{
    // Owns its text, since the names of the per-room cases are joined at run time.
    std::string name;
    NetworkSettings settings;
    double rate;
    bool doublePrecision;
};

// Gives failures a readable case such as "shortest decays, 2 m, sparse at 44100 Hz, 32-bit".
std::ostream& operator<< (std::ostream& os, const StabilityCase& c)
{
    return os << c.name << " at " << c.rate << " Hz, " << (c.doublePrecision ? "64" : "32") << "-bit";
}

// The settings at the ends of every range the engine clamps to; the decays are derived from
// the ratios as the engine derives them, the shortest one after its largest shortening.
std::vector<StabilityCase> stabilityCases()
{
    // One amount drives several settings to their ends together. 1 gives full density, attack and
    // spread, no diffusion, width 0 and an echo size of 750; 0 gives the opposite ends, with width
    // 180 and an echo size of 50.
    const auto extreme = [] (int room, double decay, double lo, double mid, double hi, double size, double amount)
    {
        auto s = settingsWith (room, decay, lo, mid, hi);
        s.size = size;
        s.density = amount;
        s.diffusion = 1.0 - amount;
        s.attack = amount;
        s.spread = amount;
        s.modulation = 1.0;
        s.echoIntensity = 1.0;
        s.echoSize = amount > 0.5 ? 750.0 : 50.0;
        s.width = 180.0 * (1.0 - amount);
        return s;
    };

    struct Named
    {
        const char* name;
        NetworkSettings settings;
    };

    // The factor 0.8 is applied to the three decays after settingsWith has derived them, so it
    // shortens the results and leaves the ratios alone.
    auto shortest = extreme (hall, 0.2, 0.1, 0.1, 0.1, 2.0, 0.0);
    shortest.decayLow *= 0.8;
    shortest.decayMid *= 0.8;
    shortest.decayHigh *= 0.8;

    // The pairs are crossed deliberately: the low cut at 10 kHz lies above the high cut at 200 Hz,
    // and the low crossover above the high one.
    auto cuts = extreme (hall, 40.0, 5.0, 5.0, 5.0, 60.0, 1.0);
    cuts.loCut = 10000.0;
    cuts.hiCut = 200.0;
    cuts.crossoverLow = 5000.0;
    cuts.crossoverHigh = 200.0;

    const Named named[] = {
        { "40 s, ratios 5, 60 m, dense", extreme (hall, 40.0, 5.0, 5.0, 5.0, 60.0, 1.0) },
        { "40 s, low 0.1 high 5, 2 m, dense", extreme (hall, 40.0, 0.1, 1.0, 5.0, 2.0, 1.0) },
        { "40 s, low 5 mid 0.1 high 0.1, 60 m, sparse", extreme (hall, 40.0, 5.0, 0.1, 0.1, 60.0, 0.0) },
        { "shortest decays, 2 m, sparse", shortest },
        { "extreme crossovers and cuts", cuts },
    };

    std::vector<StabilityCase> cases;
    // Each named setting runs at each internal rate in both precisions, which makes ten cases per
    // rate.
    for (const auto& n : named)
        for (const double rate : internalRates)
            for (const bool wide : { false, true })
                cases.push_back ({ n.name, n.settings, rate, wide });

    // The remaining rooms get one case each, in 32-bit, where rounding is coarser, to keep the
    // number of three-second renders down.
    for (int room = 0; room < numRoomTypes; ++room)
        cases.push_back ({ std::string ("every room: ") + roomTypeNames[room], extreme (room, 40.0, 5.0, 5.0, 5.0, 60.0, 1.0), 44100.0, false });

    return cases;
}

class ReverbNetworkStability : public ::testing::TestWithParam<StabilityCase>
{
protected:
    // A template over the sample type, because the case picks its precision at run time and the
    // test body has to call one of two instantiations.
    template <typename Sample>
    static double peakOverNoise (const StabilityCase& c, double seconds)
    {
        ScopedFlushToZero flushToZero;
        auto network = makeNetwork<Sample> (c.rate, c.settings);
        const auto out = renderNoise (*network, static_cast<int> (seconds * c.rate), 5);

        double peak = 0.0;
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            // Checked before the maximum is taken, since comparisons with NaN are false and
            // std::max could pass over it. Infinity is returned instead, which is sure to fail the
            // limit.
            if (! std::isfinite (out.left[i]) || ! std::isfinite (out.right[i]))
                return std::numeric_limits<double>::infinity();
            peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
        }
        return peak;
    }
};

// Noise at -6 dBFS for three seconds through the most extreme settings stays finite and
// within 40 dB of full scale.
TEST_P (ReverbNetworkStability, staysFiniteAndBoundedOnNoise)
{
    const auto& c = GetParam();
    const auto peak = c.doublePrecision ? peakOverNoise<double> (c, 3.0) : peakOverNoise<float> (c, 3.0);
    // A peak of 100 is 20 * log10(100) = 40 dB above full scale: loose enough for very long
    // decays, yet a network that keeps growing runs past it.
    EXPECT_LT (peak, 100.0) << c << ": peak " << 20.0 * std::log10 (peak) << " dBFS";
}

// The cases come from the returned vector, so an added room type or internal rate is covered
// without a change here.
INSTANTIATE_TEST_SUITE_P (ExtremeSettings, ReverbNetworkStability, ::testing::ValuesIn (stabilityCases()));
