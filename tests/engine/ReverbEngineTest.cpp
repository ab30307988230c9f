/*
 * Drives the reverb engine from outside, comparing it with a bare network at the internal rate,
 * with twin engines given the same input, or with formulas worked out in the test. The helpers
 * make input, build a prepared engine with the dry path off, and push a signal through it in
 * blocks while the engine keeps its state, so successive runs on one engine continue a single
 * stream. Many comparisons are exact, so both sides must see the same samples and settings in the
 * same order. Two file-level variables link the rebuild hooks to the tests that install them and
 * must be set before use.
 */
#include "engine/ReverbEngine.h"
#include "engine/ReverbNetwork.h"
#include "engine/ScopedFlushToZero.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Two channels that must stay equally long: size() looks at the left one alone, and the helpers
// index the right one by it.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t length = 0) :
        left (length, 0.0f),
        right (length, 0.0f) {}

    size_t size() const { return left.size(); }
};

// The seed fixes the sequence, so two calls with the same length and seed give identical signals.
// Left and right are drawn in turn from one generator, so the channels differ and a swap of the
// two would show wherever both are compared.
Stereo noise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    Stereo s (length);
    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = uniform (random);
        s.right[i] = uniform (random);
    }
    return s;
}

// A Gaussian pulse on both channels: smooth enough to lie entirely inside every converter's
// pass band, short enough to time the first reflection by.
Stereo gaussianPulse (double rate, double centreSeconds, double widthSeconds, double lengthSeconds)
{
    // Rounding keeps the length right when the product falls a hair under a whole number: 0.01 s
    // at 48 kHz is 480 samples, where plain truncation could give 479.
    Stereo s ((size_t) std::lround (lengthSeconds * rate));
    for (size_t n = 0; n < s.size(); ++n)
    {
        const double t = ((double) n / rate - centreSeconds) / widthSeconds;
        s.left[n] = s.right[n] = (float) std::exp (-0.5 * t * t);
    }
    return s;
}

struct Setting
{
    int index;
    double value;
};

// The processor's way of driving the engine: its own dry path off.
const Setting wetOnly[] = {
    { ParamIndex::dryDb, -100.0 },
    { ParamIndex::dryOn, 0.0 },
    { ParamIndex::wetDb, 0.0 },
    { ParamIndex::wetOn, 1.0 },
};

// Later settings win. An extra may override an entry of wetOnly, but a quality or precision among
// the extras would be overwritten by the arguments. prepare comes last, so the engine is built
// once with the values already held and its gains start on their targets instead of gliding there.
std::unique_ptr<ReverbEngine> makeEngine (double hostRate, int quality, int precision, std::initializer_list<Setting> extra = {})
{
    auto engine = std::make_unique<ReverbEngine>();
    for (const auto& s : wetOnly)
        engine->setParameter (s.index, s.value);
    for (const auto& s : extra)
        engine->setParameter (s.index, s.value);
    engine->setParameter (ParamIndex::quality, quality);
    engine->setParameter (ParamIndex::precision, precision);
    engine->prepare (hostRate);
    return engine;
}

// Runs the input through the engine in blocks of the given sizes, cycling through them.
Stereo run (ReverbEngine& engine, const Stereo& input, std::initializer_list<int> blockSizes = { 512 })
{
    // The output is a separate buffer, so this helper never exercises in-place processing; tests
    // that want it call process themselves. It also allocates, which rules it out while
    // allocations are being counted.
    Stereo output (input.size());
    size_t start = 0;
    auto size = blockSizes.begin();

    while (start < input.size())
    {
        // The last block shrinks to what is left: 700 samples in blocks of 256 run as 256, 256 and
        // 188. Sizes must be positive, because start advances by n and a list of zeros would never
        // finish.
        const auto n = std::min ((size_t) *size, input.size() - start);
        engine.process (input.left.data() + start, input.right.data() + start, output.left.data() + start, output.right.data() + start, (int) n);
        start += n;
        if (++size == blockSizes.end())
            size = blockSizes.begin();
    }

    return output;
}

// An empty signal gives 0. A NaN sample does not raise the result, because it loses the comparison
// with p, so a check for such values needs allFinite.
double peak (const Stereo& s)
{
    double p = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        p = std::max ({ p, (double) std::abs (s.left[i]), (double) std::abs (s.right[i]) });
    return p;
}

bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

struct WideStereo
{
    std::vector<double> left, right;
};

// The network on its own at the internal rate, set up as the engine sets up its network.
template <typename Sample>
WideStereo runNetwork (const NetworkSettings& settings, double rate, const Stereo& input)
{
    // MatchingRatesRunTheNetworkSampleForSample compares this network with the engine's for exact
    // equality, so the order prepare, configure, reset and the sample type both matter here.
    auto network = std::make_unique<ReverbNetwork<Sample>>();
    network->prepare (rate);
    network->configure (settings);
    network->reset();

    WideStereo output { std::vector<double> (input.size()), std::vector<double> (input.size()) };
    for (size_t n = 0; n < input.size(); ++n)
    {
        // The network computes in Sample precision, and its results are then widened to double
        // without loss. That lets the caller apply the wet gain in double and round to float once.
        Sample l {}, r {};
        network->process ((Sample) input.left[n], (Sample) input.right[n], l, r);
        output.left[n] = (double) l;
        output.right[n] = (double) r;
    }
    return output;
}

// Energy-weighted mean time over [from, to) seconds.
template <typename Value>
double energyCentroidSeconds (const std::vector<Value>& signal, double rate, double from, double to)
{
    double weighted = 0.0, energy = 0.0;
    // Both bounds round up, which makes the range half open: 0.0021 s at 48 kHz is 100.8, so last
    // is 101 and sample 100 is the final one counted. The end is also held to the signal's length.
    // A range without energy divides 0 by 0 and returns NaN, which then fails the caller's
    // tolerance check.
    const auto first = (size_t) std::ceil (from * rate);
    const auto last = std::min (signal.size(), (size_t) std::ceil (to * rate));
    for (size_t n = first; n < last; ++n)
    {
        const double e = (double) signal[n] * signal[n];
        weighted += e * (double) n / rate;
        energy += e;
    }
    return weighted / energy;
}

// A hook is handed nothing but the step number, so it reports to the test, or takes orders from
// it, through these two variables. The -1 matches none of the steps counted from 0, which leaves
// failAtChosenStep idle. Tests that change failingStep put it back to -1.
int rebuildsSeen = 0;
int failingStep = -1;

void countRebuilds (int step)
{
    // Counting at one chosen step makes a rebuild add 1, however many steps it goes through.
    if (step == ReverbEngine::inputConverterStep)
        ++rebuildsSeen;
}

void failAtChosenStep (int step)
{
    // Stands in for memory running out at this step. Throwing the exception a real failed
    // allocation would throw lets the tests check what a rebuild leaves behind.
    if (step == failingStep)
        throw std::bad_alloc();
}
} // namespace

//==============================================================================
TEST (ReverbEngineParameters, StoresValuesAsTheEngineUsesThem)
{
    struct Case
    {
        const char* what;
        int index;
        double value;
        double stored;
    };

    // Whole-number settings are rounded and held to their range, so 12.6 and 99.0 both store 12,
    // the highest type. Precision has two stored values, with the boundary 48 itself belonging to
    // 32-bit. Decay keeps its fraction and is merely clamped.
    const Case cases[] = {
        { "type rounds half up", ParamIndex::type, 0.5, 1.0 },
        { "type rounds down", ParamIndex::type, 12.6, 12.0 },
        { "type below range", ParamIndex::type, -3.0, 0.0 },
        { "type above range", ParamIndex::type, 99.0, 12.0 },
        { "quality rounds half up", ParamIndex::quality, 1.5, 2.0 },
        { "quality rounds down", ParamIndex::quality, 0.49, 0.0 },
        { "quality above range", ParamIndex::quality, 7.0, 2.0 },
        { "precision at 48 is 32-bit", ParamIndex::precision, 48.0, 32.0 },
        { "precision above 48 is 64-bit", ParamIndex::precision, 48.001, 64.0 },
        { "precision below range", ParamIndex::precision, 0.0, 32.0 },
        { "precision above range", ParamIndex::precision, 1000.0, 64.0 },
        { "decay below range", ParamIndex::decay, 0.01, 0.2 },
        { "decay above range", ParamIndex::decay, 100.0, 40.0 },
        { "decay is not rounded", ParamIndex::decay, 2.345, 2.345 },
        { "wet above full scale", ParamIndex::wetDb, 12.0, 6.0 },
        { "hi cut below range", ParamIndex::hiCut, 50.0, 200.0 },
    };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        engine.setParameter (c.index, c.value);
        EXPECT_EQ (engine.getSetting (c.index), c.stored) << c.what;
    }
}

TEST (ReverbEngineParameters, IgnoresValuesThatAreNotFiniteAndUnknownIndices)
{
    ReverbEngine engine;
    // Preparing first clears the pending flag. Without it the check at the end could not tell
    // whether the rejected values had marked anything.
    engine.prepare (48000.0);
    ASSERT_FALSE (engine.hasPendingChanges());

    for (double bad : { notANumber, infinity, -infinity })
        for (int index = 0; index < numParameters; ++index)
        {
            engine.setParameter (index, bad);
            EXPECT_EQ (engine.getSetting (index), parameterTable[index].defaultValue) << parameterTable[index].id << " given " << bad;
        }

    // These are the indices just outside both ends of the parameter range, then one that
    // getSetting can read but setParameter must refuse: the host rate changes through prepare.
    engine.setParameter (-1, 5.0);
    engine.setParameter (numParameters, 5.0);
    engine.setParameter (ReverbEngine::hostRateIndex, 5.0);

    EXPECT_FALSE (engine.hasPendingChanges());
    EXPECT_EQ (engine.getSetting (ReverbEngine::hostRateIndex), 48000.0);
}

TEST (ReverbEngineParameters, OnlyRealChangesMarkSettingsOrRebuild)
{
    auto engine = makeEngine (48000.0, 1, 32);
    engine->setRebuildStepHook (countRebuilds);
    rebuildsSeen = 0;

    // Writing back the held values covers quality and precision too, so a rebuild triggered by the
    // mere call, and not by a change, would be counted here.
    for (int index = 0; index < numParameters; ++index)
        engine->setParameter (index, engine->getSetting (index));

    EXPECT_FALSE (engine->hasPendingChanges()) << "a value equal to the held one changes nothing";
    EXPECT_EQ (rebuildsSeen, 0);

    engine->setParameter (ParamIndex::quality, 1.2); // still quality 1 once rounded
    engine->setParameter (ParamIndex::precision, 40.0); // still 32-bit
    EXPECT_EQ (rebuildsSeen, 0);

    engine->setParameter (ParamIndex::decay, 3.0);
    EXPECT_TRUE (engine->hasPendingChanges());
    EXPECT_EQ (rebuildsSeen, 0) << "decay glides; it never rebuilds";

    // The decay of 3.0 set above is still waiting for a block at this point. The rebuild
    // configures the new network with it, which is why the pending flag falls without process
    // having run.
    engine->setParameter (ParamIndex::precision, 64.0);
    EXPECT_EQ (rebuildsSeen, 1);
    EXPECT_FALSE (engine->hasPendingChanges()) << "a rebuild configures with every held value";

    engine->setRebuildStepHook (nullptr);
}

TEST (ReverbEngineParameters, StructuralChangesBeforePrepareOnlyMarkTheSettings)
{
    ReverbEngine engine;
    engine.setRebuildStepHook (countRebuilds);
    rebuildsSeen = 0;

    // Two structural changes and one prepare must add up to a single build. If a setter built
    // something on an unprepared engine, the count would already be above 0 here.
    engine.setParameter (ParamIndex::quality, 2.0);
    engine.setParameter (ParamIndex::precision, 64.0);
    EXPECT_EQ (rebuildsSeen, 0);
    EXPECT_FALSE (engine.isPrepared());

    engine.prepare (48000.0);
    EXPECT_EQ (rebuildsSeen, 1);
    EXPECT_EQ (engine.getSetting (ReverbEngine::internalRateIndex), 96000.0);
    EXPECT_TRUE (engine.usesDoublePrecision());
}

//==============================================================================
TEST (ReverbEngineRates, HostRatesThatCannotBeUsedFallBackOrAreCapped)
{
    struct Case
    {
        double given;
        double used;
    };

    // Values that are not finite, and those below 1 Hz such as 0.999, fall back to 48 kHz. A huge
    // rate is held to the maximum instead, and a fractional one like 44100.4 is kept without
    // rounding.
    const Case cases[] = {
        { notANumber, 48000.0 },
        { infinity, 48000.0 },
        { -infinity, 48000.0 },
        { 0.0, 48000.0 },
        { -44100.0, 48000.0 },
        { 0.4, 48000.0 },
        { 0.999, 48000.0 },
        { 1.0e12, ReverbEngine::maximumHostRate },
        { 44100.4, 44100.4 },
    };

    const auto input = noise (512, 3);

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        engine.prepare (c.given);
        EXPECT_EQ (engine.getSetting (ReverbEngine::hostRateIndex), c.used) << "host rate " << c.given;
        // Storing a sensible rate is not enough: converters and network must also work at it, so a
        // short noise burst is run at the fallback, capped and fractional rates.
        EXPECT_TRUE (allFinite (run (engine, input))) << "host rate " << c.given;
    }
}

TEST (ReverbEngineRates, InternalRateFollowsQualityAlone)
{
    for (double hostRate : { 44100.0, 48000.0, 96000.0 })
        for (int quality : { 0, 1, 2 })
        {
            const auto engine = makeEngine (hostRate, quality, 32);
            const double expected = quality == 0 ? 22050.0 : quality == 1 ? 44100.0
                                                                          : 96000.0;
            EXPECT_EQ (engine->getSetting (ReverbEngine::internalRateIndex), expected) << "quality " << quality << " at " << hostRate << " Hz";
        }
}

//==============================================================================
TEST (ReverbEngineProcess, PassesTheInputThroughBeforePrepare)
{
    ReverbEngine engine;
    // Resetting an engine that has no network yet must do no harm, and the pass-through is checked
    // after it.
    engine.reset();
    const auto input = noise (700, 5);

    EXPECT_EQ (run (engine, input, { 256 }).left, input.left);

    auto inPlace = input;
    engine.process (inPlace.left.data(), inPlace.right.data(), inPlace.left.data(), inPlace.right.data(), (int) inPlace.size());
    EXPECT_EQ (inPlace.left, input.left);
    EXPECT_EQ (inPlace.right, input.right);
}

TEST (ReverbEngineProcess, MatchingRatesRunTheNetworkSampleForSample)
{
    struct Case
    {
        double hostRate;
        int quality;
        double wetTrimDb;
    };

    // These host rates equal the internal rates of their qualities, so both converters pass pairs
    // straight through and the wet gain is the sole difference from a bare network. The trims are
    // in dB: 1.80075 dB is a factor of about 1.23.
    const Case cases[] = {
        { 22050.0, 0, 1.80075 },
        { 44100.0, 1, 0.0 },
        { 96000.0, 2, 0.7735 },
    };

    const auto input = noise (4096, 11);

    for (const auto& c : cases)
        for (int precision : { 32, 64 })
        {
            SCOPED_TRACE (::testing::Message() << "quality " << c.quality << ", " << precision << "-bit");
            auto engine = makeEngine (c.hostRate, c.quality, precision);
            const auto output = run (*engine, input);

            const auto network = precision == 64 ? runNetwork<double> (engine->getNetworkSettings(), c.hostRate, input)
                                                 : runNetwork<float> (engine->getNetworkSettings(), c.hostRate, input);
            const double wetGain = std::pow (10.0, c.wetTrimDb / 20.0);

            // Two silent outputs would also match sample for sample, so the comparison counts for
            // something only once the engine is known to produce sound.
            ASSERT_GT (peak (output), 1e-3);
            size_t mismatches = 0;
            for (size_t n = 0; n < input.size(); ++n)
            {
                // The product is formed in double and rounded to float once, just as the engine
                // must do for equality to hold. Each comparison adds 0 or 1, so a failure reports
                // one total instead of thousands of messages.
                mismatches += output.left[n] != (float) (network.left[n] * wetGain);
                mismatches += output.right[n] != (float) (network.right[n] * wetGain);
            }
            EXPECT_EQ (mismatches, 0u) << "samples that differ from the network's own output, undelayed";
        }
}

TEST (ReverbEngineProcess, WetLatencyIsTenPeriodsOfTheLowerRatePerConverter)
{
    struct Case
    {
        double hostRate;
        int quality;
        double latencySeconds;
    };

    // The signal crosses two converters, each adding 10 periods of the lower of its two rates. At
    // 48 kHz and quality 1 that is 20 / 44100 s, about 0.45 ms or 21.8 host samples; equal rates
    // add nothing.
    const Case cases[] = {
        { 44100.0, 1, 0.0 },
        { 96000.0, 2, 0.0 },
        { 48000.0, 0, 2 * 10.0 / 22050.0 },
        { 48000.0, 1, 2 * 10.0 / 44100.0 },
        { 48000.0, 2, 2 * 10.0 / 48000.0 },
        { 44100.0, 0, 2 * 10.0 / 22050.0 },
        { 44100.0, 2, 2 * 10.0 / 44100.0 },
        { 192000.0, 1, 2 * 10.0 / 44100.0 },
    };

    // The first reflection of a short pulse, timed by its energy: the pulse peaks at 1.5 ms
    // and the window closes 0.6 ms later, before the next reflection arrives.
    constexpr double pulseCentre = 0.0015, pulseWidth = 0.0001, window = 0.0021;
    const Setting plain[] = { { ParamIndex::hiCut, 20000.0 } };

    for (const auto& c : cases)
    {
        auto engine = makeEngine (c.hostRate, c.quality, 64, { plain[0] });
        const double internalRate = engine->getSetting (ReverbEngine::internalRateIndex);
        const auto output = run (*engine, gaussianPulse (c.hostRate, pulseCentre, pulseWidth, 0.01));
        // The reference pulse is computed afresh at the internal rate and not converted, so it
        // carries no converter delay. Its network takes the settings the engine derived, which
        // keeps the reflections the same in both.
        const auto reference = runNetwork<double> (engine->getNetworkSettings(), internalRate, gaussianPulse (internalRate, pulseCentre, pulseWidth, 0.01));

        // The engine's window is moved by the expected latency so that both windows cover the same
        // stretch of the reflection. A fixed window would cut the delayed pulse differently and
        // shift its centroid. What remains between the two centroids is the measured delay.
        const double measured = energyCentroidSeconds (output.left, c.hostRate, c.latencySeconds, window + c.latencySeconds)
                                - energyCentroidSeconds (reference.left, internalRate, 0.0, window);

        EXPECT_NEAR (measured * c.hostRate, c.latencySeconds * c.hostRate, 0.001)
            << "wet latency in host samples at " << c.hostRate << " Hz, quality " << c.quality;
    }
}

//==============================================================================
TEST (ReverbEngineGains, TargetsFollowTheSwitchesLevelsAndQualityTrims)
{
    struct Case
    {
        const char* what;
        std::initializer_list<Setting> settings;
        double dry;
        double wet;
    };

    // Trim and level add in dB before becoming a gain: 0.7735 - 6 = -5.2265 dB, about 0.548. A
    // level of -100 dB means exactly 0 and not 0.00001, even when a trim would lift it. Cases that
    // leave quality alone expect a wet gain of 1, so they rely on the default quality having no
    // trim.
    const Case cases[] = {
        { "quality 0 lifts the wet level", { { ParamIndex::quality, 0.0 } }, 0.0, std::pow (10.0, 1.80075 / 20.0) },
        { "quality 1 has no trim", { { ParamIndex::quality, 1.0 } }, 0.0, 1.0 },
        { "quality 2 lifts the wet level", { { ParamIndex::quality, 2.0 } }, 0.0, std::pow (10.0, 0.7735 / 20.0) },
        { "wet level adds to the trim", { { ParamIndex::quality, 2.0 }, { ParamIndex::wetDb, -6.0 } }, 0.0, std::pow (10.0, (0.7735 - 6.0) / 20.0) },
        { "wet at -100 dB is silence", { { ParamIndex::quality, 0.0 }, { ParamIndex::wetDb, -100.0 } }, 0.0, 0.0 },
        { "wet switched off", { { ParamIndex::wetOn, 0.0 } }, 0.0, 0.0 },
        { "dry on at 0 dB", { { ParamIndex::dryOn, 1.0 }, { ParamIndex::dryDb, 0.0 } }, 1.0, 1.0 },
        { "dry on at -6 dB", { { ParamIndex::dryOn, 1.0 }, { ParamIndex::dryDb, -6.0 } }, std::pow (10.0, -6.0 / 20.0), 1.0 },
        { "dry on at -100 dB", { { ParamIndex::dryOn, 1.0 }, { ParamIndex::dryDb, -100.0 } }, 0.0, 1.0 },
        { "dry level with the switch off", { { ParamIndex::dryOn, 0.0 }, { ParamIndex::dryDb, 0.0 } }, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        // The engine is never prepared here: the targets must follow from the stored settings
        // alone.
        ReverbEngine engine;
        for (const auto& s : wetOnly)
            engine.setParameter (s.index, s.value);
        for (const auto& s : c.settings)
            engine.setParameter (s.index, s.value);

        EXPECT_DOUBLE_EQ (engine.dryGainTarget(), c.dry) << c.what;
        EXPECT_DOUBLE_EQ (engine.wetGainTarget(), c.wet) << c.what;
    }
}

TEST (ReverbEngineGains, LevelChangesGlideWithATenMillisecondTimeConstant)
{
    struct Case
    {
        const char* what;
        int levelIndex;
        int otherSwitchIndex; // switched off, so that only the gliding path is heard
        double fromDb;
        double toDb;
    };

    const Case cases[] = {
        { "wet down", ParamIndex::wetDb, ParamIndex::dryOn, 0.0, -6.0 },
        { "wet up", ParamIndex::wetDb, ParamIndex::dryOn, -12.0, 0.0 },
        { "dry down", ParamIndex::dryDb, ParamIndex::wetOn, 0.0, -6.0 },
    };

    constexpr double hostRate = 48000.0;
    // The share of the remaining distance covered per sample: 1 - exp(-1 / 480), about 0.00208.
    // After 480 samples, 10 ms, exp(-1) or 37 % of the distance is left.
    const double smoothing = 1.0 - std::exp (-1.0 / (0.01 * hostRate));
    const auto before = noise (4800, 21);
    const auto after = noise (24000, 22);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto engineAt = [&] (double db)
        {
            // The order of the entries matters. dryOn is switched on first; in the wet cases the
            // second entry switches it off again, while in the dry case that entry turns off wetOn
            // and leaves the dry path on.
            return makeEngine (hostRate, 1, 32, { { ParamIndex::dryOn, 1.0 }, { c.otherSwitchIndex, 0.0 }, { c.levelIndex, db } });
        };

        // The same network runs in all three; only the gain applied to its output differs.
        auto steadyFrom = engineAt (c.fromDb);
        auto gliding = engineAt (c.fromDb);
        auto steadyTo = engineAt (c.toDb);

        // All three engines hear the same lead-in, so their networks hold the same tail and their
        // outputs differ by gain alone when the level changes.
        run (*steadyFrom, before);
        run (*gliding, before);
        run (*steadyTo, before);

        gliding->setParameter (c.levelIndex, c.toDb);

        const auto reference = run (*steadyFrom, after);
        const auto output = run (*gliding, after);
        const auto target = run (*steadyTo, after);

        const double from = std::pow (10.0, c.fromDb / 20.0), to = std::pow (10.0, c.toDb / 20.0);
        double worstDb = 0.0;
        size_t sampleAtOneTimeConstant = 480 - 1;
        double progressAtOneTimeConstant = 0.0;

        for (size_t k = 0; k < 4800; ++k)
        {
            // Near zero crossings the float rounding of both outputs would dominate the quotient,
            // so quiet samples are left out.
            if (std::abs (reference.left[k]) < 0.01)
                continue;

            // The steady output is the signal times from, so dividing by it and multiplying by
            // from recovers the gain the gliding engine applied at this sample.
            const double gain = from * output.left[k] / reference.left[k];
            // The gain moves before the first sample is scaled, hence k + 1 steps at index k. At k
            // = 479 the factor is exp(-1), so about 63 % of the way is done.
            const double expected = to + (from - to) * std::pow (1.0 - smoothing, (double) (k + 1));
            worstDb = std::max (worstDb, std::abs (toDb (gain / expected)));

            // Takes the first loud enough sample at or after the time constant; 0.0 marks that
            // none has been taken yet. Progress grows by less than 0.0008 per sample there, so the
            // tolerance of 0.01 leaves room for a wait of about a dozen samples.
            if (k >= sampleAtOneTimeConstant && progressAtOneTimeConstant == 0.0)
                progressAtOneTimeConstant = (gain - from) / (to - from);
        }

        EXPECT_LT (worstDb, 1e-4) << "largest difference from the exponential glide, in dB";
        EXPECT_NEAR (progressAtOneTimeConstant, 1.0 - std::exp (-1.0), 0.01) << "share of the way covered after about 10 ms";

        // This is 25 time constants after the change, where a pure exponential would still be
        // about 1.4e-11 of the step away from its target. The comparison below is exact, so it
        // depends on the gain landing on the target itself.
        const size_t settled = 12000; // 250 ms: well past the snap to within 1e-9
        EXPECT_TRUE (std::equal (output.left.begin() + settled, output.left.end(), target.left.begin() + settled))
            << "the glide ends exactly at the target level";
        EXPECT_NE (output.left[240], target.left[240]) << "5 ms after the change the level is still moving";
    }
}

//==============================================================================
TEST (ReverbEngineRebuild, QualityOrPrecisionChangeRebuildsAtOnceAndCutsTheTail)
{
    struct Case
    {
        const char* what;
        int quality, precision;
        int index;
        double value;
    };

    const Case cases[] = {
        { "quality 1 to 2", 1, 32, ParamIndex::quality, 2.0 },
        { "quality 1 to 0", 1, 32, ParamIndex::quality, 0.0 },
        { "quality 2 to 1", 2, 64, ParamIndex::quality, 1.0 },
        { "32-bit to 64-bit", 1, 32, ParamIndex::precision, 64.0 },
        { "64-bit to 32-bit", 0, 64, ParamIndex::precision, 32.0 },
    };

    const auto input = noise (9600, 31);
    const Stereo silence (4800);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto engine = makeEngine (48000.0, c.quality, c.precision);
        run (*engine, input);
        // Without a tail the later demand for exact silence would prove nothing, so the ringing is
        // confirmed first, on silent input.
        ASSERT_GT (peak (run (*engine, Stereo (512))), 1e-3) << "a tail is ringing before the change";

        engine->setParameter (c.index, c.value);

        // The case changes one of the two values; the other keeps what the engine was built with.
        // The pair describes the engine expected after the change.
        const int quality = c.index == ParamIndex::quality ? (int) c.value : c.quality;
        const int precision = c.index == ParamIndex::precision ? (int) c.value : c.precision;
        EXPECT_EQ (engine->getSetting (ReverbEngine::internalRateIndex), quality == 0 ? 22050.0 : quality == 1 ? 44100.0
                                                                                                               : 96000.0);
        EXPECT_EQ (engine->usesDoublePrecision(), precision == 64);

        EXPECT_EQ (peak (run (*engine, silence)), 0.0) << "nothing of the old tail is left";

        // From then on it is the engine a fresh prepare with the new values gives.
        auto fresh = makeEngine (48000.0, quality, precision);
        // The rebuilt engine has already processed this much silence, so the fresh one does too.
        // Both then stand at the same point of their stream, converter phase included, when the
        // noise starts.
        run (*fresh, silence);
        EXPECT_EQ (run (*engine, input).left, run (*fresh, input).left);
    }
}

TEST (ReverbEngineRebuild, ResetClearsTheTail)
{
    auto engine = makeEngine (48000.0, 1, 32);
    run (*engine, noise (9600, 41));
    engine->reset();
    EXPECT_EQ (peak (run (*engine, Stereo (4800))), 0.0);
}

TEST (ReverbEngineRebuild, AFailedRebuildLeavesTheEngineAsItWas)
{
    struct Trigger
    {
        const char* what;
        void (*apply) (ReverbEngine&);
    };

    const Trigger triggers[] = {
        { "quality change", [] (ReverbEngine& e)
          { e.setParameter (ParamIndex::quality, 2.0); } },
        { "precision change", [] (ReverbEngine& e)
          { e.setParameter (ParamIndex::precision, 64.0); } },
        { "prepare at another rate", [] (ReverbEngine& e)
          { e.prepare (44100.0); } },
    };

    const auto first = noise (4800, 51);
    const auto second = noise (4800, 52);

    // Each trigger is made to fail at each step in turn, so a rebuild that altered the live engine
    // before its last step that can fail would be caught at some step.
    for (const auto& trigger : triggers)
        for (int step = 0; step < ReverbEngine::numRebuildSteps; ++step)
        {
            SCOPED_TRACE (::testing::Message() << trigger.what << " failing at rebuild step " << step);
            auto engine = makeEngine (48000.0, 1, 32);
            // The twin hears the same input but never meets the trigger. It shows what the engine
            // should hold and sound like if the failed attempt left no trace.
            auto twin = makeEngine (48000.0, 1, 32);
            run (*engine, first);
            run (*twin, first);

            failingStep = step;
            // The hook goes in after both engines are built and have run, so the failure hits the
            // attempted rebuild and not the setup.
            engine->setRebuildStepHook (failAtChosenStep);
            EXPECT_THROW (trigger.apply (*engine), std::bad_alloc);
            engine->setRebuildStepHook (nullptr);

            // The loop runs to numSettings, beyond the parameters, so the host and internal rates
            // must have kept their old values as well.
            for (int i = 0; i < ReverbEngine::numSettings; ++i)
                EXPECT_EQ (engine->getSetting (i), twin->getSetting (i)) << "setting " << i;
            EXPECT_FALSE (engine->usesDoublePrecision());
            EXPECT_TRUE (engine->isPrepared());

            EXPECT_EQ (run (*engine, second).left, run (*twin, second).left) << "the tail carries on as if nothing had happened";
        }

    failingStep = -1;
}

TEST (ReverbEngineRebuild, AFailedFirstPrepareLeavesTheEngineUnprepared)
{
    ReverbEngine engine;
    failingStep = ReverbEngine::networkStorageStep;
    engine.setRebuildStepHook (failAtChosenStep);
    EXPECT_THROW (engine.prepare (48000.0), std::bad_alloc);
    engine.setRebuildStepHook (nullptr);
    failingStep = -1;

    EXPECT_FALSE (engine.isPrepared());
    const auto input = noise (256, 53);
    EXPECT_EQ (run (engine, input).left, input.left) << "still passes its input through";

    // A failed attempt must not be final: with the hook gone the same call on the same engine
    // succeeds.
    engine.prepare (48000.0);
    EXPECT_TRUE (engine.isPrepared());
}

//==============================================================================
// Host rates far below and above the internal ones too: at 1 kHz one host sample gives the
// network dozens of samples, at 192 kHz most give it none.
TEST (ReverbEngineProcess, OutputDoesNotDependOnTheBlockSizes)
{
    const auto input = noise (2048, 61);

    // At 1 kHz and quality 2 one host sample yields 96 network samples; at 192 kHz and quality 0
    // the network runs once in about 8.7 host samples. Work left over at a block's end must carry
    // into the next block in both extremes.
    for (double hostRate : { 48000.0, 1000.0, 192000.0 })
        for (int quality : { 0, 1, 2 })
            for (int precision : { 32, 64 })
            {
                SCOPED_TRACE (::testing::Message() << hostRate << " Hz, quality " << quality << ", " << precision << "-bit");
                auto whole = makeEngine (hostRate, quality, precision);
                const auto expected = run (*whole, input, { 2048 });

                // The last list adds up to exactly 2048, while blocks of 37 leave a final one of
                // 13 samples. A new engine is built for each list because a used one would start
                // with a tail.
                for (auto sizes : { std::initializer_list<int> { 512 }, { 1 }, { 37 }, { 1000, 3, 600, 445 } })
                {
                    auto engine = makeEngine (hostRate, quality, precision);
                    const auto output = run (*engine, input, sizes);
                    EXPECT_EQ (output.left, expected.left) << "first block size " << *sizes.begin();
                    EXPECT_EQ (output.right, expected.right) << "first block size " << *sizes.begin();
                }
            }
}

TEST (ReverbEngineProcess, InPlaceEqualsOutOfPlace)
{
    const auto input = noise (3000, 71);

    for (int quality : { 0, 1, 2 })
        for (int precision : { 32, 64 })
        {
            // The dry path is on so that the output depends directly on the input. If the engine
            // overwrote an input sample before reading it for the dry mix, the in-place result
            // would differ.
            auto outOfPlace = makeEngine (48000.0, quality, precision, { { ParamIndex::dryOn, 1.0 }, { ParamIndex::dryDb, -3.0 } });
            auto inPlace = makeEngine (48000.0, quality, precision, { { ParamIndex::dryOn, 1.0 }, { ParamIndex::dryDb, -3.0 } });

            const auto expected = run (*outOfPlace, input);
            auto buffer = input;
            // One call takes the whole 3000 samples, whereas run cuts them into five blocks of 512
            // and one of 440. The equality therefore also rests on the output not depending on
            // block sizes.
            inPlace->process (buffer.left.data(), buffer.right.data(), buffer.left.data(), buffer.right.data(), (int) buffer.size());

            EXPECT_EQ (buffer.left, expected.left) << "quality " << quality << ", " << precision << "-bit";
            EXPECT_EQ (buffer.right, expected.right) << "quality " << quality << ", " << precision << "-bit";
        }
}

TEST (ReverbEngineProcess, FlushesDenormalsOnlyWhileItRuns)
{
    // The dry path at 0 dB with the wet path off: a denormal input comes out as 0 only if
    // denormals-are-zero is on while the engine reads it.
    auto engine = makeEngine (48000.0, 1, 32, { { ParamIndex::wetOn, 0.0 }, { ParamIndex::dryOn, 1.0 }, { ParamIndex::dryDb, 0.0 } });
    ReverbEngine unprepared;

    Stereo tiny (64);
    // About 1.4e-42, far below the smallest normal float of about 1.2e-38. The right channel
    // carries 1.0 to show that the dry path is really open, so a 0 on the left cannot come from a
    // muted output.
    std::fill (tiny.left.begin(), tiny.left.end(), std::numeric_limits<float>::denorm_min() * 1000.0f);
    std::fill (tiny.right.begin(), tiny.right.end(), 1.0f);

    const auto modeBefore = ScopedFlushToZero::currentMode();
    const auto output = run (*engine, tiny);
    EXPECT_EQ (ScopedFlushToZero::currentMode(), modeBefore) << "the caller's floating-point mode is restored";
    run (unprepared, tiny);
    EXPECT_EQ (ScopedFlushToZero::currentMode(), modeBefore);

    EXPECT_EQ (output.left.back(), 0.0f) << "denormal input is read as 0";
    EXPECT_EQ (output.right.back(), 1.0f);

    {
        // Here the caller has the mode on already, so process must put back what it found and not
        // simply switch the mode off. The reference is read after the mode is set.
        const ScopedFlushToZero callerMode;
        const auto callersMode = ScopedFlushToZero::currentMode();
        run (*engine, tiny);
        EXPECT_EQ (ScopedFlushToZero::currentMode(), callersMode) << "a caller that set the mode itself keeps it";
    }
}

//==============================================================================
TEST (ReverbEngineSettings, ShortDecaysAreCorrectedForRoomAndSize)
{
    struct Case
    {
        double decay, size;
        int type;
        double echo;
        double decayScaled;
    };

    // The decay is multiplied by the exponential of a correction. A size of 40 m adds no size
    // term, while 60 m and 20 m weight it by 0.5 and -0.5. Between tabulated decays the correction
    // is interpolated on a logarithmic scale: 0.6 s lies 0.45 of the way from 0.5 to 0.75. Long
    // decays stay as they are, except that echo shortens them by up to 8 %: 10 s at 100 % becomes
    // about 9.2 s.
    const Case cases[] = {
        { 0.2, 40.0, 1, 0.0, 0.2 * std::exp (0.189722) },
        { 0.2, 60.0, 0, 0.0, 0.2 * std::exp ((0.272733 * 0.5 + 0.189722) * 1.766205) },
        { 1.0, 20.0, 12, 0.0, 1.0 * std::exp ((0.130183 * -0.5 + 0.0899353) * 0.241472) },
        { 0.6, 40.0, 3, 0.0, 0.6 * std::exp (0.106698 + std::log (0.6 / 0.5) / std::log (0.75 / 0.5) * (0.103606 - 0.106698)) },
        { 4.0, 2.0, 9, 0.0, 4.0 },
        { 10.0, 2.0, 0, 0.0, 10.0 },
        { 10.0, 60.0, 12, 0.0, 10.0 },
        { 10.0, 40.0, 2, 100.0, 10.0 * (1.0 - (1.0 - std::exp (-10.0)) * 0.08) },
        { 10.0, 40.0, 2, 5.0, 10.0 * (1.0 - (1.0 - std::exp (-0.5)) * 0.08) },
    };

    for (const auto& c : cases)
    {
        const auto engine = makeEngine (48000.0, 1, 32, { { ParamIndex::decay, c.decay }, { ParamIndex::size, c.size }, { ParamIndex::type, (double) c.type }, { ParamIndex::echoInt, c.echo } });
        EXPECT_NEAR (engine->getNetworkSettings().decayScaled, c.decayScaled, 1e-12 * c.decayScaled)
            << "decay " << c.decay << " s, size " << c.size << " m, type " << c.type << ", echo " << c.echo << " %";
    }
}

TEST (ReverbEngineSettings, RatiosSplitTheDecayIntoBands)
{
    const auto engine = makeEngine (48000.0, 1, 32, { { ParamIndex::decay, 10.0 }, { ParamIndex::ratioLo, 2.0 }, { ParamIndex::ratioMid, 0.5 }, { ParamIndex::ratioHi, 0.25 } });
    const auto& s = engine->getNetworkSettings();
    // The mid ratio acts through a power, giving about 3.99 s here. The other bands scale that by
    // their ratio over the mid ratio: low is 4 times as long, about 15.9 s, and high half as long,
    // about 1.99 s.
    const double mid = 10.0 * std::pow (0.5, 1.32675);

    EXPECT_DOUBLE_EQ (s.decayMid, mid);
    EXPECT_DOUBLE_EQ (s.decayLow, mid * 2.0 / 0.5);
    EXPECT_DOUBLE_EQ (s.decayHigh, mid * 0.25 / 0.5);
}

TEST (ReverbEngineSettings, TailLengthComesFromPredelayDecayRatiosAndEcho)
{
    struct Case
    {
        const char* what;
        bool prepared;
        std::initializer_list<Setting> settings;
        double seconds;
    };

    // The expected sum is predelay, a fixed 1.5 s, 1.2 times the longest band decay, and 20 times
    // the echo size. With ratios of 1.5 and 2.5 on a 10 s decay the larger counts: 1.2 × 25 = 30
    // s.
    const Case cases[] = {
        { "unprepared: the record's default decay of 2 s", false, { { ParamIndex::predelay, 100.0 } }, 0.1 + 1.5 + 2.4 },
        { "echo adds 20 times its size", false, { { ParamIndex::predelay, 100.0 }, { ParamIndex::echoInt, 50.0 }, { ParamIndex::echoSize, 400.0 } }, 0.1 + 1.5 + 2.4 + 8.0 },
        { "prepared: the corrected decay", true, { { ParamIndex::decay, 10.0 } }, 1.5 + 12.0 },
        { "the longer of the low and high ratios", true, { { ParamIndex::decay, 10.0 }, { ParamIndex::ratioLo, 1.5 }, { ParamIndex::ratioHi, 2.5 } }, 1.5 + 30.0 },
        { "the mid band's decay counts too", true, { { ParamIndex::decay, 10.0 }, { ParamIndex::ratioMid, 3.0 } }, 1.5 + 1.2 * 10.0 * std::pow (3.0, 1.32675) },
    };

    for (const auto& c : cases)
    {
        ReverbEngine engine;
        for (const auto& s : c.settings)
            engine.setParameter (s.index, s.value);
        if (c.prepared)
            engine.prepare (48000.0);

        EXPECT_DOUBLE_EQ (engine.tailLengthSeconds(), c.seconds) << c.what;
    }
}

TEST (ReverbEngineSettings, TailLengthFollowsADecayChangeAtTheNextBlock)
{
    auto engine = makeEngine (48000.0, 1, 32, { { ParamIndex::decay, 10.0 } });
    engine->setParameter (ParamIndex::decay, 20.0);
    EXPECT_DOUBLE_EQ (engine->tailLengthSeconds(), 1.5 + 12.0) << "the network still runs the old decay";

    // A block of 16 samples is enough: the new decay is taken over as a block is processed, and
    // the reported tail then jumps to 1.2 × 20 = 24 s plus 1.5 s.
    run (*engine, Stereo (16));
    EXPECT_DOUBLE_EQ (engine->tailLengthSeconds(), 1.5 + 24.0);
}

//==============================================================================
TEST (ReverbEngineRealTime, ProcessResetAndGlidingParametersNeverAllocate)
{
    const auto input = noise (2048, 81);
    // Both buffers exist before any counter does, so what they allocate stays out of the counts.
    Stereo output (input.size());

    const auto processCounting = [&] (ReverbEngine& engine)
    {
        AllocationCounter counter;
        // process is called directly because run would allocate its own output while the counter
        // is active.
        engine.process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), (int) input.size());
        return counter.count();
    };

    for (int quality : { 0, 1, 2 })
        for (int precision : { 32, 64 })
        {
            SCOPED_TRACE (::testing::Message() << "quality " << quality << ", " << precision << "-bit");
            auto engine = makeEngine (48000.0, quality, precision);

            EXPECT_EQ (processCounting (*engine), 0) << "first block after prepare";
            EXPECT_EQ (processCounting (*engine), 0) << "a later block";

            // The count is copied out and checked after the counter's scope has closed, which
            // keeps the assertion and its message out of the counted stretch.
            std::int64_t changing = 0;
            {
                AllocationCounter counter;
                // None of these is quality or precision, the two parameters that rebuild. Their
                // new values wait for the next block, which is why that block is counted
                // separately below.
                engine->setParameter (ParamIndex::decay, 7.0);
                engine->setParameter (ParamIndex::type, 9.0);
                engine->setParameter (ParamIndex::echoInt, 60.0);
                engine->setParameter (ParamIndex::loCut, 300.0);
                engine->setParameter (ParamIndex::wetDb, -3.0);
                changing = counter.count();
            }
            EXPECT_EQ (changing, 0) << "setting parameters that glide";
            EXPECT_EQ (processCounting (*engine), 0) << "the block that takes the new settings";

            std::int64_t resetting = 0;
            {
                AllocationCounter counter;
                engine->reset();
                resetting = counter.count();
            }
            EXPECT_EQ (resetting, 0) << "reset";
            EXPECT_EQ (processCounting (*engine), 0) << "first block after reset";

            std::int64_t rebuilding = 0;
            {
                AllocationCounter counter;
                // This is the control for the zeros above, which a counter that saw nothing would
                // report as well. Switching to the other precision forces a real rebuild, which
                // has to allocate.
                engine->setParameter (ParamIndex::precision, precision == 32 ? 64.0 : 32.0);
                rebuilding = counter.count();
            }
            EXPECT_GT (rebuilding, 0) << "the counter sees what a rebuild allocates";
            EXPECT_EQ (processCounting (*engine), 0) << "first block after a rebuild";
        }
}
