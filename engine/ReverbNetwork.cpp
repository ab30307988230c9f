/*
 * Turns the user's settings and a table of room tunings into the delay lengths, gains and filter
 * coefficients of the reverb network. prepare sizes the delay lines for a sample rate, and
 * configure then runs a fixed chain of steps that share one Layout and one random generator, each
 * clamping its delays against the masks of those lines. Some steps read results of earlier ones,
 * so the chain is ordered by data as well as by random draws. Scalar gains end up as copies in
 * paired rows, refreshed by pairGains at the end of configure. The output cut filters stand apart:
 * configure sets only their targets, and updateOutputFilters builds coefficients from the current
 * values.
 */
#include "engine/ReverbNetwork.h"

#include "engine/OutputCutCurves.h"
#include "engine/RoomTuning.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace TH = TuningHeader;
namespace RE = RoomEntry;

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Base durations (s) the lines are sized for; they exceed the longest predelay (1000 ms) and
// echo (750 ms) the parameters allow, and every other length is clamped into its line.
constexpr double predelaySeconds = 1.005;
constexpr double tapSourceSeconds = 0.42;
constexpr double inputDiffuserSeconds = 0.012;
constexpr double modAllpassSeconds = 0.04;
constexpr double echoSeconds = 0.8;
constexpr double combFeedSeconds = 1.4;
constexpr double combSeconds = 0.33;
constexpr double outputDiffuserSeconds = 0.06;

// Relative lengths of the four stages, scaled by the room's milliseconds and the size. No ratio
// between two of them is a whole number, so their echoes do not stack on a common period.
constexpr double inputDiffuserBases[4] = { 1.0, 0.73, 1.37, 0.59 };
constexpr double inputDiffuserRightFactor = 1.09;
constexpr double outputDiffuserMultipliers[8] = { 1.0, 0.77, 0.61, 0.47, 0.37, 0.29, 0.23, 0.17 };
constexpr double outputDiffuserRightFactor = 1.07;

// The layout generator: 64-bit xorshift*. The order of draws decides the layout, so every
// caller draws in a fixed order.
class LayoutRandom final
{
public:
    // A zero state would stay zero through every shift and xor below, so a zero seed becomes 1.
    explicit LayoutRandom (std::uint64_t seed) noexcept :
        state (seed == 0 ? 1 : seed) {}

    std::uint64_t next() noexcept
    {
        // The three steps are invertible on 64 bits, so a non-zero state never reaches zero. The
        // multiplication scrambles only the returned value; the state is kept without it.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }

    // The top 53 bits fill a double's mantissa exactly, so the result lies in 0 to 1 with 1 itself
    // excluded.
    double uniform() noexcept { return static_cast<double> (next() >> 11) * 0x1.0p-53; }

    // Gives 0 to m - 1 and uses one draw whatever m is; m must not be zero.
    std::uint32_t below (std::uint32_t m) noexcept { return static_cast<std::uint32_t> (next() % m); }

private:
    std::uint64_t state;
};

// Nearest integer, halves away from zero.
std::int32_t roundToInt32 (double x) noexcept
{
    // x must be finite and fit the integer. Callers clamp the result, which comes too late to help
    // a value that did not convert.
    return static_cast<std::int32_t> (std::lround (x));
}

// The upper bound is tested first.
template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    // With crossed bounds a value above hi still gives hi: clampTo (5, 2, 1) is 1. A NaN fails
    // both tests and is returned as it came.
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

// Amplitude rather than power: 20 dB gives 10, and -6 dB gives about 0.501.
double dbToGain (double db) noexcept
{
    return std::pow (10.0, db / 20.0);
}

// Linear in the logarithm of x over eight breakpoints; the breakpoints need not be
// monotonic, the search takes the first one at or above x.
double logInterp (double x, const double* xs, const double* ys) noexcept
{
    // Outside the table the end values hold. The breakpoints must be positive, since their
    // logarithms are taken below.
    if (x <= xs[0])
        return ys[0];
    if (x >= xs[7])
        return ys[7];

    int k = 1;
    while (k < 7 && xs[k] < x)
        ++k;

    // Here xs[k - 1] < x <= xs[k] whatever the order of the table, so the fraction stays between 0
    // and 1. Between breakpoints 1 and 4, x = 2 lies exactly half way. The floor covers two
    // breakpoints so close that their logarithms coincide.
    const auto span = std::max (std::log (xs[k]) - std::log (xs[k - 1]), 1e-12);
    return ys[k - 1] + (std::log (x) - std::log (xs[k - 1])) / span * (ys[k] - ys[k - 1]);
}

// The factors one trip round a delay loop applies to each band, and the input scale that goes with
// them.
struct BandGains
{
    double low, mid, high, loss;
};

// Each band falls by 60 dB over its decay time.
BandGains bandGainsFor (std::int32_t lengthSamples, double fs, const NetworkSettings& s) noexcept
{
    // One trip lasts lengthSamples / fs seconds. With 4800 samples at 48 kHz and a decay of 2 s, t
    // is -0.3 and the gain 10^-0.15, about 0.708: 3 dB per trip, so twenty trips in 2 s make 60
    // dB.
    const auto t = -3.0 * lengthSamples / fs;
    BandGains g;
    g.mid = std::pow (10.0, t / s.decayMid);
    g.low = std::pow (10.0, t / s.decayLow);
    g.high = std::pow (10.0, t / s.decayHigh);
    // A loop of gain g repeats an impulse with total energy 1 / (1 - g * g); scaling its input by
    // this root brings that back to 1 whatever the length or decay. The floor keeps the result
    // above zero when a very long decay rounds g to 1.
    g.loss = std::sqrt (std::max (1.0 - g.mid * g.mid, 1e-9));
    return g;
}

double limitCorner (double x, double low, double lim) noexcept
{
    if (x > lim)
        return lim;
    if (x < low)
        return low;
    return x;
}
} // namespace

double sizeCurve (double size, double a, double b, double c) noexcept
{
    if (size <= 10.0)
        return a + 0.5 * (b - a) * (size - 10.0) / 20.0;
    if (size >= 55.0)
        return c + 0.5 * (c - b) * (size - 55.0) / 25.0;
    if (size <= 30.0)
        return a + (size - 10.0) / 20.0 * (b - a);
    return b + (size - 30.0) / 25.0 * (c - b);
}

//==============================================================================
template <typename Sample>
void ReverbNetwork<Sample>::prepare (double rate)
{
    sampleRate = rate;
    // One-pole coefficient with a time constant of 3 ms: a glide covers about 63 % of its way in
    // that time at every rate.
    mixSmoothing = 1.0 - std::exp (-1.0 / (0.003 * rate));

    // The lengths in samples are not recomputed here, so a new rate needs a configure call after
    // this one.
    predelayLine.allocate (rate, predelaySeconds);

    tapSources.allocate (rate, tapSourceSeconds);

    for (auto& stage : inputDiffuser)
        stage.allocate (rate, inputDiffuserSeconds);

    modAllpassLine.allocate (rate, modAllpassSeconds);
    echoLine.allocate (rate, echoSeconds);

    for (auto& stage : outputDiffuser)
        stage.allocate (rate, outputDiffuserSeconds);

    lateLines.prepare (rate, combFeedSeconds, combSeconds);
    pairGains();
    // Comes last because reset rebuilds the output filters, which need sampleRate.
    reset();
}

template <typename Sample>
void ReverbNetwork<Sample>::reset() noexcept
{
    predelayLine.clear();
    modAllpassLine.clear();
    echoLine.clear();

    tapSources.clear();
    earlyTaps.followSources (tapSources);

    for (auto& stage : inputDiffuser)
        stage.clear();

    for (int c = 0; c < numChannels; ++c)
    {
        echoLowState[c] = 0;
        echoHighState[c] = 0;
        colourX1[c] = 0;
        colourY1[c] = 0;
    }

    for (auto& stage : outputDiffuser)
        stage.clear();

    for (auto* section : { &loCutStage1, &hiCutStage1, &hiCutStage2 })
        section->clearState();

    loCutStage2.clearState();

    for (auto& band : octaveEq)
        band.clearState();

    lateLines.reset();

    // Skips the glide: the current cut values jump to their targets. This has to precede
    // updateOutputFilters, which reads the current values and not the targets.
    loCutLog = loCutLogTarget;
    hiCutLog = hiCutLogTarget;
    loCutMix = loCutMixTarget;
    hiCutMix = hiCutMixTarget;

    // Phases count cycles, as the increments are Hz divided by the rate, so the two oscillators
    // start a quarter cycle apart.
    outputLfoPhase = 0.0;
    modLfoPhase = 0.25;
    filterUpdateCounter = 0;

    updateOutputFilters();
}

//==============================================================================
// What the configure steps read: the settings, the tuning, the room's entry and the layout
// generator, whose draws every step takes in a fixed order.
template <typename Sample>
struct ReverbNetwork<Sample>::Layout
{
    // References only, valid during the configure call that builds the struct.
    const NetworkSettings& settings;
    const RoomTuning& tuning;
    const RoomTypeTuning& room;
    double rate;
    double width; // 0 to 1
    // Shared by reference, so a draw in one step moves the sequence on for every later one.
    LayoutRandom& random;

    double header (int i) const noexcept { return tuning.header[i]; }
    double entry (int j) const noexcept { return room.values[j]; }
    // Milliseconds to the nearest whole sample: 10 ms at 44,100 Hz is 441. Callers clamp the
    // result to their line.
    std::int32_t samples (double ms) const noexcept { return roundToInt32 (ms * 0.001 * rate); }
};

//==============================================================================
template <typename Sample>
void ReverbNetwork<Sample>::configure (const NetworkSettings& s) noexcept
{
    const auto& tuning = roomTuning();
    // A room type outside the table takes the nearest end row.
    const auto& room = tuning.rooms[clampTo<std::int32_t> (s.roomType, 0, numRoomTuningTypes - 1)];
    const auto w = clampTo (s.width / 180.0, 0.0, 1.0);

    // The seed. The room type enters unclamped; going through a signed integer keeps the
    // conversion defined for every type and wraps a negative one modulo 2^64. Every step
    // below draws from the generator, so their order is part of the layout.
    const auto seedBase = static_cast<std::uint64_t> (static_cast<std::int64_t> (s.roomType * 1000.0 + room.values[RoomEntry::typeOrdinal] + 7.0));
    // The seed depends on the room alone, so the sequence restarts identically on every call. A
    // change of size alone therefore keeps the shuffles and jitters and merely rescales the times.
    // The odd multiplier maps different bases to different seeds.
    LayoutRandom random (seedBase * 0x9E3779B97F4A7C15ULL + 0x1234567ULL);
    const Layout layout { s, tuning, room, sampleRate, w, random };

    // Beyond the draws, the order carries data: the early taps need the input stage count set
    // here, the comb groups need lateLineCount from configureCounts, and the modulation depth
    // needs the output diffuser lengths. Only the comb groups and the output diffusers draw.
    configureInputPath (layout);
    configureEarlyTaps (layout);
    configureBandSplits (layout);
    configureCounts (layout);
    configureCombGroups (layout);
    configureOutputDiffusers (layout);
    configureColourFilter (layout);
    configureOctaveEqualiser (layout);
    configureModulation (layout);
    configureEcho (layout);
    configureWidth (layout);
    configureOutputCutTargets (layout);
    // Must follow every step that writes a scalar gain, or the paired copies keep the previous
    // configuration.
    pairGains();
}

// The band-split coefficients of the late lines and the echo; the high split stays above the
// low one.
template <typename Sample>
void ReverbNetwork<Sample>::configureBandSplits (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    const auto fs = layout.rate;
    const auto f1 = clampTo (s.crossoverLow * layout.header (TH::crossoverLowScale), 10.0, 0.45 * fs);
    // The one-pole low-pass coefficient for corner f1; 500 Hz at 48 kHz gives about 0.063.
    crossoverLowCoeff = static_cast<Sample> (1.0 - std::exp (-twoPi * f1 / fs));
    // Both corners can be clamped to 0.45 * fs, so the 1 % margin is applied after the clamp. Then
    // f2 is 0.4545 * fs, still above f1 and below half the rate.
    const auto f2 = std::max (1.01 * f1, clampTo (s.crossoverHigh * layout.header (TH::crossoverHighScale), 20.0, 0.45 * fs));
    crossoverHighCoeff = static_cast<Sample> (1.0 - std::exp (-twoPi * f2 / fs));
}

// How many late lines and output diffuser stages run: the density chooses between the room's
// sparse and dense counts.
template <typename Sample>
void ReverbNetwork<Sample>::configureCounts (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    // With 4 sparse and 12 dense lines, density 0.5 gives 8. The lower bound of 1 matters:
    // configureCombGroups divides by this count.
    lateLineCount = clampTo (roundToInt32 (layout.entry (RE::lateLinesSparse) + (layout.entry (RE::lateLinesDense) - layout.entry (RE::lateLinesSparse)) * s.density), 1, 16);
    outputDiffuserStages = clampTo (roundToInt32 (layout.entry (RE::outputStagesSparse) + (layout.entry (RE::outputStagesDense) - layout.entry (RE::outputStagesSparse)) * s.density), 0, 8);
}

// The late lines: the main comb group, its level and the extra group, which share the range
// of comb lengths (ms unless said).
template <typename Sample>
void ReverbNetwork<Sample>::configureCombGroups (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    const auto fs = layout.rate;
    // The shortest loop is at least 1 ms and the longest at least 5 % longer, so ratio stays above
    // 1 and the lengths keep spreading out.
    const auto a0 = std::max (s.size * layout.entry (RE::combMinPerMetreMs) + layout.entry (RE::combMinMs), 1.0);
    const auto aMax = std::max (s.size * layout.entry (RE::combMaxPerMetreMs) + layout.entry (RE::combMaxMs), 1.05 * a0);
    const auto ratio = aMax / a0;
    const auto mainStart = std::max ((1.0 - s.density * layout.entry (RE::mainFeedStartDensity)) * (s.size * layout.entry (RE::mainFeedStartPerMetreMs)) + layout.entry (RE::mainFeedStartMs), 0.0);
    const auto mainSpan = std::max ((s.size * layout.entry (RE::mainFeedSpanPerMetreMs) + layout.entry (RE::mainFeedSpanMs)) * (1.0 - s.density * layout.entry (RE::mainFeedSpanDensity)), 0.0);
    const auto spreadExponent = std::max (layout.header (TH::spreadExponent), 0.1);
    // Zero at a spread of 0.1 and negative below it; the feed delay further down is floored at
    // zero for that reason.
    const auto spreadSpan = (std::pow (s.spread, spreadExponent) - std::pow (0.1, spreadExponent)) * layout.header (TH::spreadSpanMs);
    const auto lateStart = std::max ((1.0 - s.density * layout.entry (RE::lateFeedStartDensity)) * (s.size * layout.entry (RE::lateFeedStartPerMetreMs)) + layout.entry (RE::lateFeedStartMs), 0.0);
    const auto mainTrim = dbToGain (layout.entry (RE::mainFeedTrimDb));

    // The main comb group, left channel then right.
    const auto n = lateLineCount;
    // Held back until both channels are done, because the normalisation needs the sum over all of
    // them.
    double inputWeight[numChannels][maxMainLines] {};
    auto weightSum = 0.0;

    for (int c = 0; c < numChannels; ++c)
    {
        std::int32_t p1[maxMainLines], p2[maxMainLines];
        for (int i = 0; i < n; ++i)
            p1[i] = p2[i] = i;

        // Two Fisher-Yates shuffles run side by side, drawing for p1 and then p2 at each i. p1
        // ranks a line in the feed times and p2 in the spread positions, so neither order follows
        // the loop length. A single line makes no draws.
        for (int i = n - 1; i >= 1; --i)
        {
            std::swap (p1[i], p1[layout.random.below (static_cast<std::uint32_t> (i + 1))]);
            std::swap (p2[i], p2[layout.random.below (static_cast<std::uint32_t> (i + 1))]);
        }

        const auto jitter = layout.entry (RE::combJitter);
        // Stretches the right channel's loops slightly against the left's: jitter 0.1 with 8 lines
        // gives a factor of 1.00625.
        const auto sideFactor = c == 0 ? 1.0 : 1.0 + 0.5 * jitter / std::max (n, 1);
        // Puts left and right taps at different quarters of each step, so they interleave in time.
        const auto feedOffset = c == 0 ? 0.25 : 0.75;
        const auto share = clampTo (layout.entry (RE::lateFeedShare), 0.0, 1.0);
        // Lines whose p1 rank is below nMain feed from the main group, the rest from the late one:
        // 8 lines with a share of 0.3 split into 6 and 2.
        const auto nLate = roundToInt32 (n * share);
        const auto nMain = n - nLate;

        for (int i = 0; i < n; ++i)
        {
            // Lengths grow geometrically: from 20 ms to 80 ms, three lines get 20, 40 and 80 ms
            // before jitter. A lone line takes the geometric middle, which also avoids dividing by
            // zero.
            const auto frac = n > 1 ? static_cast<double> (i) / (n - 1) : 0.5;
            const auto r = (layout.random.uniform() - 0.5) * jitter * 2.0;
            auto length = clampTo (layout.samples (std::pow (ratio, frac) * a0 * (1.0 + r) * sideFactor), 2, lateLines.lineMask - 1);

            // Two loops of one channel never share a length.
            for (int j = 0; j < i; ++j)
            {
                // After a step up, the search restarts from the first line, since the new length
                // may equal one already passed. With 101 and 100 taken, a new 100 becomes 101 and
                // then 102.
                if (lateLines.length[c][j] == length)
                {
                    ++length;
                    j = -1;
                }
            }

            lateLines.length[c][i] = length;

            const auto pos = (p2[i] + feedOffset) / n;
            // Main taps follow a power curve over mainSpan, where an exponent above 1 crowds them
            // towards the start; late taps are evenly spaced from lateStart. Rank 2 of 6 main taps
            // on the left sits at 2.25 / 6 = 0.375 before the curve. The max (..., 1) terms keep
            // the divisors valid for an empty group.
            const auto isMainTap = p1[i] < nMain;
            const auto timeMs = isMainTap
                                    ? mainStart + mainSpan * std::pow ((p1[i] + feedOffset) / std::max (nMain, 1), std::max (layout.entry (RE::mainFeedCurve), 0.05))
                                    : lateStart + (p1[i] - nMain + feedOffset) / std::max (nLate, 1) * (s.size * layout.entry (RE::lateFeedSpanPerMetreMs));
            lateLines.feedDelay[c][i] = clampTo (layout.samples (std::max (pos * spreadSpan + timeMs, 0.0)), 0, lateLines.feedLine[c].mask - 1);

            // Tilts the level along the spread position: the middle is neutral, and with a
            // positive slope a higher attack favours later taps. Attack 0 gives every line a
            // weight of 1.
            auto weight = std::exp (s.attack * layout.header (TH::attackSlope) * (pos - 0.5) * 2.0);
            // Without late taps the trim would scale all weights alike and cancel in the
            // normalisation, so it is applied only when both groups exist.
            if (isMainTap && nLate > 0)
                weight *= mainTrim;

            inputWeight[c][i] = weight;
            weightSum += weight * weight;

            // Uses the length after the duplicate check, so the decay matches the loop that really
            // runs.
            const auto gains = bandGainsFor (length, fs, s);
            lateLines.midGain[c][i] = static_cast<Sample> (gains.mid);
            lateLines.lowGain[c][i] = static_cast<Sample> (gains.low);
            lateLines.highGain[c][i] = static_cast<Sample> (gains.high);
            lateLines.lossGain[c][i] = gains.loss;
        }
    }

    // The late level; the input weights are normalised to unit energy over both channels.
    const auto mapped = logInterp (s.decay, &layout.tuning.header[TH::decayMapInput], &layout.tuning.header[TH::decayMapOutput]);
    const auto decayTrim = logInterp (mapped, &layout.tuning.header[TH::decayMapOutput], &layout.tuning.header[TH::decayLevelTrim]);
    // Rises from 0 towards 1 with the intensity; an intensity equal to the knee gives about 0.63.
    const auto echoShare = 1.0 - std::exp (-s.echoIntensity / std::max (layout.header (TH::echoKnee), 0.001));
    // The corrections vanish at reference settings: density 0.5 and spread 0.1. The attack bump is
    // 0 at both ends and full at 0.5; the tilt is 0 at 0 and 0.5 and full at 1, with a small dip
    // between (-0.125 of its dB at 0.25).
    const auto lateDb = sizeCurve (s.size, layout.entry (RE::lateLevelDb10), layout.entry (RE::lateLevelDb30), layout.entry (RE::lateLevelDb55))
                        + layout.entry (RE::lateLevelDb)
                        + (s.density - 0.5) * layout.entry (RE::lateDensityDb)
                        + decayTrim
                        + (s.spread - 0.1) * layout.header (TH::lateSpreadDb)
                        + 4.0 * layout.header (TH::attackBumpDb) * s.attack * (1.0 - s.attack)
                        + s.attack * layout.header (TH::attackTiltDb) * (2.0 * s.attack - 1.0);
    const auto lateGain = dbToGain (lateDb + echoShare * layout.header (TH::echoLateDb));
    // Equals 1 at a diffusion of 0.9, so the level is tuned for that setting.
    const auto diffusionWeight = (layout.header (TH::diffusionLevelWeight) * s.diffusion + 1.0) / (layout.header (TH::diffusionLevelWeight) * 0.9 + 1.0);
    const auto norm = lateGain * diffusionWeight / std::sqrt (std::max (weightSum, 1e-9));

    // A second pass, as norm is known only now. lossGain gives less input to loops that hold their
    // energy longer.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            lateLines.feedGain[c][i] = static_cast<Sample> (inputWeight[c][i] * lateLines.lossGain[c][i] * norm);

    // The extra comb group. Short decays cut it, so that they do not ring on.
    auto extraDb = layout.entry (RE::extraLinesDb) + (s.diffusion - 0.9) * layout.entry (RE::extraLinesDiffusionDb) + (s.spread - 0.1) * layout.header (TH::extraSpreadDb) + s.attack * layout.header (TH::extraAttackDb);
    // Each halving of the decay below the limit takes off one more step: a quarter of the limit
    // costs two. A limit of zero or less switches this off.
    if (layout.header (TH::shortDecayLimit) > 0.0 && layout.header (TH::shortDecayLimit) > s.decay)
        extraDb -= std::log2 (layout.header (TH::shortDecayLimit) / s.decay) * layout.header (TH::shortDecayDbPerOctave);

    // Tests the room's own entry and not extraDb, so whether the group exists, and with it the
    // number of draws, depends on the room and not on the other settings.
    extraLineCount = layout.entry (RE::extraLinesDb) > -60.0 ? maxExtraLines : 0;

    if (extraLineCount > 0)
    {
        // The 12 here and the 6.0 below are fixed and do not follow maxExtraLines, so a change to
        // that count has to reach them too.
        const auto extraGain = lateGain * dbToGain (extraDb) * diffusionWeight / std::sqrt (12.0);
        const auto extraStart = std::max (s.size * layout.header (TH::extraFeedPerMetreMs) + layout.header (TH::extraFeedBaseMs), 0.0);
        const auto extraSpan = std::max ((s.spread - 0.1) * layout.header (TH::extraFeedSpanPerSpreadMs) + layout.header (TH::extraFeedSpanMs), 0.0);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto feedOffset = c == 0 ? 0.25 : 0.75;

            for (int q = 0; q < maxExtraLines; ++q)
            {
                // The extra lines live in the same arrays as the main ones, starting at
                // firstExtraSlot.
                const auto slot = firstExtraSlot + q;
                // At most a quarter of the room's jitter either way, against the full jitter for
                // the main lines.
                const auto jitter = 1.0 + (layout.random.uniform() - 0.5) * layout.entry (RE::combJitter) * 0.5;
                const auto length = clampTo (roundToInt32 (std::pow (ratio, (q + 0.5 + 0.3 * c) / 6.0) * a0 * jitter * 0.001 * fs) + 3, 2, lateLines.lineMask - 1);

                lateLines.length[c][slot] = length;
                lateLines.feedDelay[c][slot] = clampTo (layout.samples (extraSpan * (q + feedOffset) / 6.0 + extraStart), 0, lateLines.feedLine[c].mask - 1);

                const auto gains = bandGainsFor (length, fs, s);
                lateLines.midGain[c][slot] = static_cast<Sample> (gains.mid);
                lateLines.lowGain[c][slot] = static_cast<Sample> (gains.low);
                lateLines.highGain[c][slot] = static_cast<Sample> (gains.high);
                lateLines.lossGain[c][slot] = gains.loss;
                // No attack weighting here: within the group, the lines differ only by their loss
                // gain.
                lateLines.feedGain[c][slot] = static_cast<Sample> (gains.loss * extraGain);
            }
        }
    }

    // Called once every length, delay and gain of both groups is in place.
    lateLines.applyConfiguration (lateLineCount, extraLineCount);
}

// The predelay and the input diffusers; all four diffuser stages get lengths whatever the
// stage count.
template <typename Sample>
void ReverbNetwork<Sample>::configureInputPath (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    predelaySamples = clampTo (layout.samples (s.predelay), 0, predelayLine.mask - 1);

    inputDiffuserStages = clampTo (roundToInt32 (layout.entry (RE::inputStagesSparse) + (layout.entry (RE::inputStagesDense) - layout.entry (RE::inputStagesSparse)) * s.density), 0, 4);
    // Diffuser times grow with the square root of the size: 1 at size 30, 2 at size 120. Sizes
    // below 2 count as 2.
    const auto k = std::sqrt (std::max (s.size, 2.0) / 30.0);

    for (int stage = 0; stage < maxInputDiffuserStages; ++stage)
    {
        const auto ms = inputDiffuserBases[stage] * layout.entry (RE::inputDiffuserMs) * k;
        inputDiffuserLength[stage][0] = clampTo (layout.samples (ms), 1, inputDiffuser[stage].mask - 1);
        inputDiffuserLength[stage][1] = clampTo (layout.samples (ms * inputDiffuserRightFactor), 1, inputDiffuser[stage].mask - 1);
    }
}

// Early taps. A tap's rank among the taps of its side picks the diffuser stage it
// reads, so later taps sound more diffuse.
template <typename Sample>
void ReverbNetwork<Sample>::configureEarlyTaps (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    // Early and diffuse sound trade off: at diffusion 0.9 a tenth of the early level is left, at 1
    // none.
    const auto earlyLevel = dbToGain (sizeCurve (s.size, layout.entry (RE::earlyLevelDb10), layout.entry (RE::earlyLevelDb30), layout.entry (RE::earlyLevelDb55)) + layout.entry (RE::earlyLevelDb))
                            * (1.0 - s.diffusion);
    const auto earlyTapCount = std::min (layout.room.tapCount, static_cast<std::int32_t> (maxEarlyTaps));

    if (earlyTapCount > 0)
    {
        // The tiny start value keeps the division by tMax valid when no tap has a positive time.
        auto tMax = 1e-9;
        for (int i = 0; i < earlyTapCount; ++i)
            tMax = std::max (tMax, layout.room.taps[i].time);

        std::int32_t sideCount[2] = { 0, 0 };

        for (int i = 0; i < earlyTapCount; ++i)
        {
            const auto& row = layout.room.taps[i];
            EarlyTap tap;
            // A tap without a time skips the size scaling, reads stage 0 and takes the mono sum.
            // Its delay is 0, or the tuning's zeroTimeTapMs when panned right.
            const auto zeroTime = row.time <= 0.0;

            tap.monoSum = zeroTime;

            const auto timeMs = zeroTime ? (row.pan > 0.0 ? layout.header (TH::zeroTimeTapMs) : 0.0)
                                         : row.time * (s.size * layout.entry (RE::earlyScalePerMetre) + layout.entry (RE::earlyScale))
                                               + (s.size * layout.entry (RE::earlyOffsetPerMetreMs) + layout.entry (RE::earlyOffsetMs));
            // The tilt reaches its full dB at the latest tap and leaves a tap at time 0 alone.
            const auto tilt = dbToGain (layout.entry (RE::earlySpreadTiltDb) * s.spread * (row.time / tMax));

            // A centred tap counts as right.
            tap.channel = row.pan >= 0.0 ? 1 : 0;
            const auto rank = sideCount[tap.channel]++;
            // Integer division: with 4 stages the rank is multiplied by 5 / 20, so ranks 0 to 3
            // read stage 0, 4 to 7 stage 1, and 16 upwards stage 4. The min holds all higher ranks
            // at the last running stage.
            tap.stage = zeroTime ? 0 : std::min (rank * (inputDiffuserStages + 1) / 20, inputDiffuserStages);
            tap.delay = clampTo (layout.samples (timeMs), 0, tapSources.mask - 1);

            // Constant-power panning: theta runs from 0 (left only) to pi / 2 (right only), and
            // the squared gains always sum to the same power. Width 0 puts every tap at pi / 4,
            // equal on both sides.
            const auto theta = (row.pan * layout.width + 1.0) * pi / 4.0;
            tap.gainL = static_cast<Sample> (earlyLevel * row.gain * tilt * std::cos (theta));
            tap.gainR = static_cast<Sample> (earlyLevel * row.gain * tilt * std::sin (theta));
            earlyTaps.set (i, tap);
        }
    }

    // Runs for a room without taps as well, so that the count of the previous room does not stay
    // in force.
    earlyTaps.setCount (earlyTapCount);
    earlyTaps.followSources (tapSources);
}

// Output diffusers; all eight stages get lengths whatever the stage count. The five
// spare samples leave room for the modulated read of the first stage.
template <typename Sample>
void ReverbNetwork<Sample>::configureOutputDiffusers (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    const auto base = std::max (s.size * layout.entry (RE::outputDiffuserPerMetreMs) + layout.entry (RE::outputDiffuserMs), 0.3);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto channelFactor = c == 0 ? 1.0 : outputDiffuserRightFactor;

        for (int k = 0; k < maxOutputDiffuserStages; ++k)
        {
            // Drawn for every stage, running or not, so the stage count does not shift the
            // sequence. The jitter is at most 2 % either way.
            const auto u = layout.random.uniform();
            const auto ms = (1.0 + (u - 0.5) * 0.04) * base * outputDiffuserMultipliers[k] * channelFactor;
            outputDiffuserLength[c][k] = clampTo (layout.samples (ms), 2, outputDiffuser[k].mask - 5);
        }

        outputModStart[c] = static_cast<Sample> (outputDiffuserLength[c][0] - 1);
    }

    outputDiffuserCoeff = static_cast<Sample> (layout.entry (RE::outputDiffuserCoefficient));
}

// Colour filter: gain normalised between unit gain at DC and unit power under a
// low-pass weighting, blended by the tuning.
template <typename Sample>
void ReverbNetwork<Sample>::configureColourFilter (const Layout& layout) noexcept
{
    // With zero and pole both at 0 the gain below works out as 1 and the filter passes its input
    // unchanged, so it can be skipped.
    colourOn = std::abs (layout.header (TH::colourZero)) > 1e-9 || std::abs (layout.header (TH::colourPole)) > 1e-9;
    // The limit of 0.9 keeps the pole inside the unit circle and both terms of dcNorm at 0.1 or
    // more.
    const auto zero = clampTo (layout.header (TH::colourZero), -0.9, 0.9);
    const auto pole = clampTo (layout.header (TH::colourPole), -0.9, 0.9);

    auto weightTotal = 0.0;
    auto powerTotal = 0.0;

    // Sums the weighted power response at 256 midpoints between 0 and half the sample rate.
    for (int k = 0; k < 256; ++k)
    {
        const auto omega = (k + 0.5) * pi / 256.0;
        // omega / twoPi is the frequency as a fraction of the rate; the weight falls to one half
        // at 0.295.
        const auto relative = omega / twoPi / 0.295;
        const auto weight = 1.0 / (1.0 + relative * relative);
        const auto cosOmega = std::cos (omega);
        weightTotal += weight;
        powerTotal += weight * (1.0 - 2.0 * zero * cosOmega + zero * zero) / (1.0 - 2.0 * pole * cosOmega + pole * pole);
    }

    // The filter's own gain at DC is (1 - zero) / (1 - pole); this is its reciprocal.
    const auto dcNorm = (1.0 - pole) / (1.0 - zero);
    const auto powerNorm = std::sqrt (weightTotal / powerTotal);
    const auto blend = clampTo (layout.header (TH::colourBlend), 0.0, 1.0);
    // A geometric blend: 0 gives dcNorm, 1 gives powerNorm, 0.5 their geometric mean.
    const auto g = dcNorm * std::pow (powerNorm / dcNorm, blend);

    colourFilter.b0 = static_cast<Sample> (g);
    colourFilter.b1 = static_cast<Sample> (-zero * g);
    // a1 holds the pole itself, so the recursion has to add it; dcNorm is right only with that
    // sign. The cut sections in updateOutputFilters use the opposite sign.
    colourFilter.a1 = static_cast<Sample> (pole);
}

// Octave equaliser: peaking sections at 125 Hz to 8 kHz, Q 1.2. The band gains hold
// their 10 m and 55 m values outside that range.
template <typename Sample>
void ReverbNetwork<Sample>::configureOctaveEqualiser (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    const auto fs = sampleRate;
    const auto eqSize = clampTo (s.size, 10.0, 55.0);
    octaveEqOn = false;

    for (int k = 0; k < numOctaveBands; ++k)
    {
        const auto gainDb = clampTo (sizeCurve (eqSize, layout.entry (RE::octaveEqDb10 + k), layout.entry (RE::octaveEqDb30 + k), layout.entry (RE::octaveEqDb55 + k)), -12.0, 12.0);
        // One band beyond 0.001 dB is enough to switch the equaliser on. Coefficients are written
        // for all bands even when it stays off.
        octaveEqOn = octaveEqOn || std::abs (gainDb) > 0.001;

        const auto fc = 125.0 * std::pow (2.0, k);
        // Keeps the centre below half the rate. At 22,050 Hz the limit is 9,922.5 Hz, so even the
        // 8 kHz band keeps its place.
        const auto f = fc > 0.45 * fs ? 0.45 * fs : std::max (fc, 5.0);
        const auto omega = twoPi * f / fs;
        // The divisor is 40 because the peak gain is A squared: 6 dB gives A of about 1.41 and a
        // peak of about 2. At 0 dB, A is 1, numerator and denominator match, and the band is
        // transparent.
        const auto A = std::pow (10.0, gainDb / 40.0);
        // The usual sin (omega) / (2 * Q) with Q 1.2.
        const auto alpha = std::sin (omega) / 2.4;
        const auto d = 1.0 + alpha / A;
        const auto cosOmega = std::cos (omega);

        BiquadSection band;
        band.b0 = static_cast<Sample> ((1.0 + alpha * A) / d);
        band.b1 = static_cast<Sample> (-2.0 * cosOmega / d);
        band.b2 = static_cast<Sample> ((1.0 - alpha * A) / d);
        band.a1 = static_cast<Sample> (-2.0 * cosOmega / d);
        band.a2 = static_cast<Sample> ((1.0 - alpha / A) / d);
        octaveEq[k].setCoefficients (band);
    }
}

// The two modulated delays: the first output diffuser stage, and the allpass at the head of
// the late path.
template <typename Sample>
void ReverbNetwork<Sample>::configureModulation (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    const auto fs = sampleRate;
    // outputModStart is the length less 1, so a depth of at most the length less 2 keeps the
    // shortest modulated delay at one sample. The left length suffices: the right factor of 1.07
    // outweighs the 2 % jitters, so the left is never the longer one.
    outputModDepth = static_cast<Sample> (std::min (static_cast<double> (outputDiffuserLength[0][0] - 2),
                                                    (s.modulation * layout.header (TH::outputModDepthMs) + layout.header (TH::outputModDepthBaseMs)) * 0.001 * fs));
    outputLfoIncrement = (s.modulation * layout.header (TH::outputModRateHz) + layout.header (TH::outputModRateBaseHz)) / fs;

    // A centre of at least 2 samples leaves room for the depth below, which stops one sample short
    // of it.
    const auto centre = std::max (layout.header (TH::modAllpassMs) * 0.001 * fs, 2.0);
    modAllpassCentre = static_cast<Sample> (centre);
    modAllpassCoeff = static_cast<Sample> (layout.header (TH::modAllpassCoefficient));
    // Never fully still: modulation 0 keeps 0.15 ms of swing, and 0.5 gives 0.45 ms, about 20
    // samples at 44,100 Hz.
    modAllpassDepth = static_cast<Sample> (std::min ((s.modulation * 0.6 + 0.15) * 0.001 * fs, centre - 1.0));
    modLfoIncrement = (s.modulation * 0.5 + 0.21) / fs;
}

// Echo. Its length and band gains are kept up to date even while it is off.
template <typename Sample>
void ReverbNetwork<Sample>::configureEcho (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    const auto fs = sampleRate;
    echoOn = s.echoIntensity > 0.0001;
    echoSamples = clampTo (layout.samples (s.echoSize), 2, echoLine.mask - 1);

    // The same 60 dB law as bandGainsFor, applied to one pass through the echo line.
    const auto t = -3.0 * echoSamples / fs;
    echoLowGain = static_cast<Sample> (std::pow (10.0, t / s.decayLow));
    echoMidGain = static_cast<Sample> (std::pow (10.0, t / s.decayMid));
    echoHighGain = static_cast<Sample> (std::pow (10.0, t / s.decayHigh));
    echoFeedback = static_cast<Sample> (s.echoIntensity * layout.header (TH::echoFeedbackScale));
    echoLevel = static_cast<Sample> (s.echoIntensity * layout.header (TH::echoLevelScale));
}

// Width: at full width each side keeps its own signal; narrower widths blend them,
// and below half width the late part drops a little.
template <typename Sample>
void ReverbNetwork<Sample>::configureWidth (const Layout& layout) noexcept
{
    // Full width gives phi 0, so direct is 1 and cross 0; width 0 gives pi / 4, an equal mix of
    // both sides. The squares sum to 1, which holds the power steady for unrelated sides.
    const auto phi = std::pow (1.0 - layout.width, std::max (layout.header (TH::widthCurveExponent), 0.1)) * pi / 4.0;
    // 0 dB from half width upwards, half of narrowWidthDb at width 0.25 and all of it at 0.
    const auto narrow = dbToGain (std::max (1.0 - 2.0 * layout.width, 0.0) * layout.header (TH::narrowWidthDb));
    widthDirect = static_cast<Sample> (narrow * std::cos (phi));
    widthCross = static_cast<Sample> (narrow * std::sin (phi));
    // The early pair leaves out the narrow factor, so only the late part drops.
    earlyDirect = static_cast<Sample> (std::cos (phi));
    earlyCross = static_cast<Sample> (std::sin (phi));
}

// Output cut targets only; the current values glide towards them in process.
template <typename Sample>
void ReverbNetwork<Sample>::configureOutputCutTargets (const Layout& layout) noexcept
{
    const auto& s = layout.settings;
    // At the ends of their ranges the cuts fade out through the mix instead of filtering at an
    // extreme corner.
    loCutMixTarget = s.loCut > 20.5 ? 1.0 : 0.0;
    hiCutMixTarget = s.hiCut < 19999.0 ? 1.0 : 0.0;
    // Targets are logarithms, so a glide covers equal ratios of frequency in equal steps. A cut
    // that is off heads for the end of its range.
    loCutLogTarget = loCutMixTarget > 0.0 ? std::log (std::max (s.loCut, 20.0)) : std::log (20.0);
    hiCutLogTarget = hiCutMixTarget > 0.0 ? std::log (std::min (s.hiCut, 20000.0)) : std::log (20000.0);
}

// Writes each scalar into the first two entries of its row. These are copies: code that changes a
// scalar has to call this again before the rows are used.
template <typename Sample>
void ReverbNetwork<Sample>::pairGains() noexcept
{
    const auto pair = [] (Sample (&row)[PairedGains::row], Sample value)
    {
        row[0] = row[1] = value;
    };

    pair (paired.modAllpassCentre, modAllpassCentre);
    pair (paired.modAllpassDepth, modAllpassDepth);
    pair (paired.modAllpassCoeff, modAllpassCoeff);
    pair (paired.crossoverLowCoeff, crossoverLowCoeff);
    pair (paired.crossoverHighCoeff, crossoverHighCoeff);
    pair (paired.echoMidGain, echoMidGain);
    pair (paired.echoLowGain, echoLowGain);
    pair (paired.echoHighGain, echoHighGain);
    pair (paired.echoFeedback, echoFeedback);
    pair (paired.echoLevel, echoLevel);
    pair (paired.outputDiffuserCoeff, outputDiffuserCoeff);
    pair (paired.outputModDepth, outputModDepth);
    pair (paired.widthDirect, widthDirect);
    pair (paired.widthCross, widthCross);
    pair (paired.earlyDirect, earlyDirect);
    pair (paired.earlyCross, earlyCross);
    pair (paired.colourB0, colourFilter.b0);
    pair (paired.colourB1, colourFilter.b1);
    pair (paired.colourA1, colourFilter.a1);
}

//==============================================================================
template <typename Sample>
void ReverbNetwork<Sample>::updateOutputFilters() noexcept
{
    double f1h, f2h, f1l, fbl, q;
    // exp turns the gliding logarithms back into Hz. The curves then yield two first-order corners
    // for the high cut, and for the low cut a first-order corner, a second-order corner and its q.
    hiCutCurve (std::exp (hiCutLog), f1h, f2h);
    loCutCurve (std::exp (loCutLog), f1l, fbl, q);

    const auto fs = sampleRate;
    // tan (pi * f / fs) grows without bound as f nears half the rate; at 0.49 it is still only
    // about 32.
    const auto lim = 0.49 * fs;

    FirstOrderSection highPass;
    {
        // Bilinear first-order high-pass; b1 = -b0 makes the gain at DC exactly zero.
        const auto k = std::tan (pi * limitCorner (f1l, 2.0, lim) / fs);
        const auto b0 = 1.0 / (k + 1.0);
        highPass.b0 = static_cast<Sample> (b0);
        highPass.b1 = static_cast<Sample> (-b0);
        highPass.a1 = static_cast<Sample> ((k - 1.0) * b0);
    }

    BiquadSection highPass2;
    {
        // Second-order high-pass: b0 + b1 + b2 is zero, so DC is blocked here too. q must not be
        // zero.
        const auto omega = twoPi * limitCorner (fbl, 5.0, lim) / fs;
        const auto alpha = std::sin (omega) / (2.0 * q);
        const auto cosOmega = std::cos (omega);
        const auto a0 = 1.0 + alpha;
        highPass2.b0 = static_cast<Sample> ((1.0 + cosOmega) * 0.5 / a0);
        highPass2.b1 = static_cast<Sample> (-(1.0 + cosOmega) / a0);
        highPass2.b2 = highPass2.b0;
        highPass2.a1 = static_cast<Sample> (-2.0 * cosOmega / a0);
        highPass2.a2 = static_cast<Sample> ((1.0 - alpha) / a0);
    }

    const auto lowPass = [fs, lim] (double f)
    {
        // Both b coefficients are equal, which puts a zero at half the rate, and the gain at DC is
        // 1. For f = fs / 4, k is 1, b0 and b1 are 0.5 and a1 is 0.
        const auto k = std::tan (pi * limitCorner (f, 2.0, lim) / fs);
        FirstOrderSection section;
        section.b0 = section.b1 = static_cast<Sample> (k / (k + 1.0));
        section.a1 = static_cast<Sample> ((k - 1.0) / (k + 1.0));
        return section;
    };
    const auto lowPass1 = lowPass (f1h);
    const auto lowPass2 = lowPass (f2h);

    // Filter states are cleared in reset and not here, so that coefficients can be refreshed while
    // a glide is running.
    loCutStage1.setCoefficients (highPass);
    hiCutStage1.setCoefficients (lowPass1);
    hiCutStage2.setCoefficients (lowPass2);
    loCutStage2.setCoefficients (highPass2);
}

// The member definitions are visible only here, so other translation units can link against these
// two sample types and no others.
template class ReverbNetwork<float>;
template class ReverbNetwork<double>;
