/*
 * Runs a reverb network at one of three internal rates, converts the host's stream on the way in
 * and out, and mixes the wet result with the dry input. Changes of quality or precision on a
 * prepared engine rebuild the converters and the network at once; other changes only raise a flag,
 * which process turns into one applySettings before it renders. Audio then passes through process,
 * processBlock and processWith, which settle code path, precision and the use of the converters
 * before the sample loop starts. Until prepare has succeeded, process just copies its input.
 */
#include "engine/ReverbEngine.h"

#include "engine/ReverbNetwork.h"
#include "engine/RoomTuning.h"
#include "engine/ScopedFlushToZero.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The converters' design: a kernel ten periods of the lower rate either side, a pass band up
// to 0.46 of the lower rate (92 % of its Nyquist frequency) and a Kaiser window of beta 7.5.
constexpr double converterHalfWidthPeriods = 10.0;
constexpr double converterCutoff = 0.46;
constexpr double converterKaiserBeta = 7.5;

// The time constant of the gain smoothing, and the distance at which a gain jumps to its target;
// without the jump the exponential approach would keep the smoothing running long after it
// matters.
constexpr double gainSmoothingSeconds = 0.01;
constexpr double gainSnapDistance = 1e-9;

constexpr int numDecayBreakpoints = 8;
constexpr double decayBreakpoints[numDecayBreakpoints] = { 0.2, 0.3, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0 };

// Piecewise linear in the logarithm of the decay time over the breakpoints, constant
// beyond both ends.
double logInterpolate (double decay, const double* table) noexcept
{
    // The two end checks also keep zero and negative decays away from the logarithm below.
    if (decay <= decayBreakpoints[0])
        return table[0];

    if (decay >= decayBreakpoints[numDecayBreakpoints - 1])
        return table[numDecayBreakpoints - 1];

    // A decay of 1.2 s stops at k = 4, the segment from 1.0 to 1.5 s, and lies log (1.2) / log
    // (1.5) = 0.45 of the way along it.
    int k = 0;
    while (k < numDecayBreakpoints - 2 && decay > decayBreakpoints[k + 1])
        ++k;

    const double lowLog = std::log (decayBreakpoints[k]);
    const double span = std::max (std::log (decayBreakpoints[k + 1]) - lowLog, 1e-12);
    return table[k] + (std::log (decay) - lowLog) / span * (table[k + 1] - table[k]);
}

int roundToInt (double value) noexcept { return (int) std::lround (value); }

// The result is finite and at least 1, so that it still rounds to the positive integer rate the
// converters require. Rates that are not finite or lie below 1 take the fallback; high ones are
// capped.
double sanitiseHostRate (double rate) noexcept
{
    if (! std::isfinite (rate) || rate < 1.0)
        return ReverbEngine::fallbackHostRate;

    return std::min (rate, ReverbEngine::maximumHostRate);
}

double internalRateFor (double quality) noexcept
{
    const auto q = (int) quality;

    if (q <= 0)
        return 22050.0;

    if (q == 1)
        return 44100.0;

    return 96000.0;
}

// Puts the smoothed cut values straight onto their targets and recomputes the filters from them,
// so a newly built network starts at the set cuts instead of gliding towards them.
template <typename Network>
void snapOutputFilters (Network& network) noexcept
{
    network.loCutLog = network.loCutLogTarget;
    network.hiCutLog = network.hiCutLogTarget;
    network.loCutMix = network.loCutMixTarget;
    network.hiCutMix = network.hiCutMixTarget;
    network.updateOutputFilters();
}
} // namespace

ReverbEngine::ReverbEngine()
{
    for (int i = 0; i < numParameters; ++i)
        settings[i] = parameterTable[i].defaultValue;

    settings[hostRateIndex] = fallbackHostRate;
    settings[internalRateIndex] = 44100.0;

    // applySettings has not run yet, so the published decays are those of a fresh NetworkSettings
    // record.
    publishTailValues();
}

ReverbEngine::~ReverbEngine() = default;

// Values that are not finite and unknown indices are ignored. The value is clamped and quantised
// before it is compared with the stored one, so a change that lands on the same step costs
// nothing. May throw when a rebuild fails, with the old value restored.
void ReverbEngine::setParameter (int index, double value)
{
    if (index < 0 || index >= numParameters || ! std::isfinite (value))
        return;

    const auto& row = parameterTable[index];
    value = std::clamp (value, row.minimum, row.maximum);

    // Type and quality are whole numbers, and precision has two states: 40 becomes 32, 50 becomes
    // 64.
    if (index == ParamIndex::type || index == ParamIndex::quality)
        value = std::round (value);
    else if (index == ParamIndex::precision)
        value = value > 48.0 ? 64.0 : 32.0;

    if (value == settings[index])
        return;

    // These two decide the internal rate and the sample type, which a network already built cannot
    // change. Before prepare there is nothing to rebuild, so the value is just stored for later.
    const bool structural = index == ParamIndex::quality || index == ParamIndex::precision;

    if (structural && prepared)
    {
        const double previous = settings[index];
        settings[index] = value;

        try
        {
            rebuild();
        }
        catch (...)
        {
            // The old converters and network are still in use, so the setting must describe them
            // again.
            settings[index] = previous;
            throw;
        }

        return;
    }

    settings[index] = value;
    settingsChanged = true;
    // Predelay and echo values reach the tail length right away; the decays follow once
    // applySettings has derived them.
    publishTailValues();
}

void ReverbEngine::prepare (double hostSampleRate)
{
    const double previousRate = settings[hostRateIndex];
    const bool wasPrepared = prepared;

    settings[hostRateIndex] = sanitiseHostRate (hostSampleRate);
    // Set before rebuild, because the reset at its end returns early on an engine that is not
    // prepared.
    prepared = true;

    try
    {
        rebuild();
    }
    catch (...)
    {
        // A failed first prepare leaves the engine unprepared, and a failed later one leaves it
        // running at the previous rate.
        settings[hostRateIndex] = previousRate;
        prepared = wasPrepared;
        throw;
    }

    reset();
}

void ReverbEngine::rebuild()
{
    const double internalRate = internalRateFor (settings[ParamIndex::quality]);
    const bool doublePrecision = settings[ParamIndex::precision] > 48.0;
    // The converters work on whole rates. When the two rounded rates are equal, both converters
    // pass pairs straight through and processWith skips them.
    const int hostRate = roundToInt (settings[hostRateIndex]);
    const int networkRate = roundToInt (internalRate);

    // The hook is called just before each allocating step with that step's number. An exception it
    // throws leaves rebuild the same way as a failed allocation.
    const auto step = [this] (int s)
    {
        if (rebuildStepHook != nullptr)
            rebuildStepHook (s);
    };

    // Everything that allocates happens before anything is replaced, so that a failure
    // leaves the converters and the network in use untouched.
    step (inputConverterStep);
    RateConverter newInputConverter;
    newInputConverter.prepare (hostRate, networkRate, converterHalfWidthPeriods, converterCutoff, converterKaiserBeta);

    step (outputConverterStep);
    RateConverter newOutputConverter;
    newOutputConverter.prepare (networkRate, hostRate, converterHalfWidthPeriods, converterCutoff, converterKaiserBeta);

    std::unique_ptr<ReverbNetwork<float>> newFloatNetwork;
    std::unique_ptr<ReverbNetwork<double>> newDoubleNetwork;

    // Value-initialised: zero-filled, then constructed.
    step (networkObjectStep);
    if (doublePrecision)
        newDoubleNetwork = std::make_unique<ReverbNetwork<double>>();
    else
        newFloatNetwork = std::make_unique<ReverbNetwork<float>>();

    step (networkStorageStep);
    if (doublePrecision)
        newDoubleNetwork->prepare (internalRate);
    else
        newFloatNetwork->prepare (internalRate);

    // The switch to the new set begins here. One of the two new network pointers is null, so
    // moving both also frees a network of the other precision; useDoublePrecision must change
    // along with them, since it alone decides which pointer is dereferenced.
    settings[internalRateIndex] = internalRate;
    useDoublePrecision = doublePrecision;
    path = kelm::simd::selectedCodePath();
    inputConverter = std::move (newInputConverter);
    outputConverter = std::move (newOutputConverter);
    floatNetwork = std::move (newFloatNetwork);
    doubleNetwork = std::move (newDoubleNetwork);

    // The new network has no configuration yet, so it gets the full settings here, and the pending
    // flag is cleared because nothing is left to apply.
    applySettings (true);
    settingsChanged = false;
    reset();
}

void ReverbEngine::reset() noexcept
{
    if (! prepared)
        return;

    inputConverter.reset();
    outputConverter.reset();

    if (useDoublePrecision)
        doubleNetwork->reset();
    else
        floatNetwork->reset();

    // The gains jump to their targets, so playback after a reset begins without a fade.
    dryGain = dryGainTarget();
    wetGain = wetGainTarget();
}

// A level of -100 dB or less counts as off and gives exactly 0; otherwise -20 dB gives 0.1.
double ReverbEngine::dryGainTarget() const noexcept
{
    if (settings[ParamIndex::dryOn] < 0.5 || settings[ParamIndex::dryDb] <= -100.0)
        return 0.0;

    return std::pow (10.0, settings[ParamIndex::dryDb] / 20.0);
}

double ReverbEngine::wetGainTarget() const noexcept
{
    if (settings[ParamIndex::wetOn] < 0.5 || settings[ParamIndex::wetDb] <= -100.0)
        return 0.0;

    const auto& header = roomTuning().header;
    const auto quality = (int) settings[ParamIndex::quality];

    // The trims are added in decibels before the conversion, so they multiply the gain. Quality 1
    // is the reference and has no trim of its own.
    double qualityTrim = 0.0;
    if (quality == 0)
        qualityTrim = header[TuningHeader::lowQualityWetTrim];
    else if (quality == 2)
        qualityTrim = header[TuningHeader::highQualityWetTrim];

    return std::pow (10.0, (settings[ParamIndex::wetDb] + qualityTrim + header[TuningHeader::wetTrim]) / 20.0);
}

double ReverbEngine::getSetting (int index) const noexcept
{
    return index >= 0 && index < numSettings ? settings[index] : 0.0;
}

// Reads only the published atomics, not the settings, so it can run alongside a thread that
// changes them. Each load stands alone, so a result may combine old and new values.
double ReverbEngine::tailLengthSeconds() const noexcept
{
    const double predelay = tailPredelay.load (std::memory_order_relaxed);
    const double echoIntensity = tailEchoIntensity.load (std::memory_order_relaxed);
    const double echoSize = tailEchoSize.load (std::memory_order_relaxed);
    // The slowest of the three bands sets the tail; with every ratio at 1 they all equal
    // the scaled decay.
    const double decay = std::max ({ tailDecayScaled.load (std::memory_order_relaxed),
                                     tailDecayLow.load (std::memory_order_relaxed),
                                     tailDecayMid.load (std::memory_order_relaxed),
                                     tailDecayHigh.load (std::memory_order_relaxed) });

    // With no predelay, no echo and decays of 2 s this is 1.5 + 2.4 = 3.9 s. Any echo intensity
    // above 0 adds twenty times the echo size: 400 ms adds 8 s.
    return 0.001 * predelay + 1.5 + 1.2 * decay + (echoIntensity > 0.0 ? 0.02 * echoSize : 0.0);
}

void ReverbEngine::publishTailValues() noexcept
{
    tailPredelay.store (settings[ParamIndex::predelay], std::memory_order_relaxed);
    tailEchoIntensity.store (settings[ParamIndex::echoInt], std::memory_order_relaxed);
    tailEchoSize.store (settings[ParamIndex::echoSize], std::memory_order_relaxed);
    tailDecayScaled.store (networkSettings.decayScaled, std::memory_order_relaxed);
    tailDecayLow.store (networkSettings.decayLow, std::memory_order_relaxed);
    tailDecayMid.store (networkSettings.decayMid, std::memory_order_relaxed);
    tailDecayHigh.store (networkSettings.decayHigh, std::memory_order_relaxed);
}

// Derives the network's record from the settings and hands it to the network in use, which must
// exist. With snap the output filters take their new values at once; process passes false, so they
// are left to move to them.
void ReverbEngine::applySettings (bool snap) noexcept
{
    const auto& tuning = roomTuning();
    const auto& header = tuning.header;

    NetworkSettings s;
    s.roomType = (std::int32_t) settings[ParamIndex::type];
    s.decay = settings[ParamIndex::decay];

    // The offset is 0 at 40 m and 1 at 80 m, so at 40 m only the base correction acts.
    const double sizeOffset = (settings[ParamIndex::size] - 40.0) / 40.0;
    // Keeps the table index in range whatever the type setting holds.
    const int room = std::clamp ((int) settings[ParamIndex::type], 0, numRoomTuningTypes - 1);
    const double correctionScale = 1.0 + tuning.rooms[room].values[RoomEntry::decayCorrection];

    // Short decays come out of the network shorter than asked, more so in large rooms: the
    // correction lengthens them in the log domain. From 4 s up both tables are 0.
    const double base = logInterpolate (s.decay, header + TuningHeader::decayBaseCorrection);
    const double bySize = logInterpolate (s.decay, header + TuningHeader::decaySizeCorrection);
    const double corrected = s.decay * std::exp ((bySize * sizeOffset + base) * correctionScale);

    // The echo's feedback adds to the tail; shorten the decay a little to make up for it.
    const double echo = settings[ParamIndex::echoInt] / 100.0;
    // The lower bound prevents a division by zero. Without echo the exponential is 1 and the decay
    // stays as corrected; with rising echo the reduction approaches its full table value.
    const double knee = std::max (header[TuningHeader::echoKnee], 0.001);
    s.decayScaled = corrected * (1.0 - (1.0 - std::exp (-echo / knee)) * header[TuningHeader::echoDecayReduction]);

    const double ratioMid = settings[ParamIndex::ratioMid];
    const double midFactor = std::pow (ratioMid, header[TuningHeader::midRatioExponent]);
    // Low and high ratios are taken relative to the mid ratio, with a floor that keeps a tiny mid
    // ratio from blowing them up. At a mid ratio of 1, a scaled decay of 2 s and a low ratio of
    // 1.5 give 3 s low and 2 s mid.
    const double midDivisor = std::max (ratioMid, 0.1);
    s.decayLow = s.decayScaled * settings[ParamIndex::ratioLo] * midFactor / midDivisor;
    s.decayMid = s.decayScaled * midFactor;
    s.decayHigh = s.decayScaled * settings[ParamIndex::ratioHi] * midFactor / midDivisor;

    s.size = settings[ParamIndex::size];
    s.diffusion = settings[ParamIndex::diffusion] / 100.0;
    s.density = settings[ParamIndex::density] / 100.0;
    s.attack = settings[ParamIndex::attack] / 100.0;
    s.spread = settings[ParamIndex::spread] / 100.0;
    s.width = settings[ParamIndex::width];
    s.modulation = settings[ParamIndex::modulation] / 100.0;
    s.echoIntensity = echo;
    s.echoSize = settings[ParamIndex::echoSize];
    s.predelay = settings[ParamIndex::predelay];
    s.crossoverLow = settings[ParamIndex::xoverLo];
    s.crossoverHigh = settings[ParamIndex::xoverHi];
    s.loCut = settings[ParamIndex::loCut];
    s.hiCut = settings[ParamIndex::hiCut];

    // Must come before publishTailValues, which reads the decays from this member.
    networkSettings = s;
    publishTailValues();

    if (useDoublePrecision)
    {
        doubleNetwork->configure (networkSettings);
        if (snap)
            snapOutputFilters (*doubleNetwork);
    }
    else
    {
        floatNetwork->configure (networkSettings);
        if (snap)
            snapOutputFilters (*floatNetwork);
    }
}

void ReverbEngine::process (const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (! prepared)
    {
        // Buffers processed in place already hold the result, and std::copy must not be given an
        // output that begins inside its own input range.
        if (outputLeft != inputLeft)
            std::copy (inputLeft, inputLeft + numSamples, outputLeft);
        if (outputRight != inputRight)
            std::copy (inputRight, inputRight + numSamples, outputRight);
        return;
    }

    // Stays in scope for the rest of the call, so it covers the configuration as well as the audio
    // loops.
    const ScopedFlushToZero noDenormals;

    // However many parameters changed since the last call, the network is configured once, before
    // the first sample.
    if (settingsChanged)
    {
        applySettings (false);
        settingsChanged = false;
    }

#if KELM_HAS_AVX2_PATH
    if (path == kelm::simd::CodePath::avx2)
    {
        processBlockAvx2 (inputLeft, inputRight, outputLeft, outputRight, numSamples);
        return;
    }
#endif

    processBlock<false> (inputLeft, inputRight, outputLeft, outputRight, numSamples);
}

template <bool avx2>
[[gnu::always_inline]] inline void ReverbEngine::processBlock (const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept
{
    // Both converters are prepared from the same two rates, so they pass through together or not
    // at all.
    const bool viaConverters = ! (inputConverter.isPassThrough() && outputConverter.isPassThrough());

    if (useDoublePrecision)
    {
        if (viaConverters)
            processWith<true, avx2> (*doubleNetwork, inputLeft, inputRight, outputLeft, outputRight, numSamples);
        else
            processWith<false, avx2> (*doubleNetwork, inputLeft, inputRight, outputLeft, outputRight, numSamples);
    }
    else
    {
        if (viaConverters)
            processWith<true, avx2> (*floatNetwork, inputLeft, inputRight, outputLeft, outputRight, numSamples);
        else
            processWith<false, avx2> (*floatNetwork, inputLeft, inputRight, outputLeft, outputRight, numSamples);
    }
}

// The same loop with everything it calls in this file compiled into it for AVX2.
void ReverbEngine::processBlockAvx2 (const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept
{
    processBlock<true> (inputLeft, inputRight, outputLeft, outputRight, numSamples);
}

template <bool viaConverters, bool avx2, typename Sample>
void ReverbEngine::processWith (ReverbNetwork<Sample>& network, const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept
{
    const double dryTarget = dryGainTarget();
    const double wetTarget = wetGainTarget();
    // At a host rate of 48 kHz this is 1 - exp (-1/480), about 0.0021 per sample, so a gain covers
    // some 63 % of a step in 480 samples.
    const double smoothing = 1.0 - std::exp (-1.0 / (gainSmoothingSeconds * settings[hostRateIndex]));
    bool gainsSettled = dryGain == dryTarget && wetGain == wetTarget;

    // Host sample k's output from its wet pair. Its inputs are read again here, before its
    // outputs are written and after the network has taken them: in place works.
    const auto mix = [&] (int k, double wl, double wr)
    {
        const double x = inputLeft[k];
        const double y = inputRight[k];

        // Once both gains have snapped to their targets a further step would leave them
        // exactly where they are, so the rest of the block skips it.
        if (! gainsSettled)
        {
            dryGain += smoothing * (dryTarget - dryGain);
            if (std::abs (dryGain - dryTarget) < gainSnapDistance)
                dryGain = dryTarget;

            wetGain += smoothing * (wetTarget - wetGain);
            if (std::abs (wetGain - wetTarget) < gainSnapDistance)
                wetGain = wetTarget;

            gainsSettled = dryGain == dryTarget && wetGain == wetTarget;
        }

        outputLeft[k] = (float) (wl * wetGain + x * dryGain);
        outputRight[k] = (float) (wr * wetGain + y * dryGain);
    };

    // The network runs blocks of up to this many samples.
    constexpr int block = ReverbNetwork<Sample>::maxBlock;
    Sample netLeft[block], netRight[block], wetLeft[block], wetRight[block];

    if constexpr (! viaConverters)
    {
        for (int start = 0; start < numSamples; start += block)
        {
            const int n = std::min (block, numSamples - start);

            // The whole block is copied before mix writes any of its outputs, which matters when
            // both share a buffer.
            for (int j = 0; j < n; ++j)
            {
                netLeft[j] = (Sample) (double) inputLeft[start + j];
                netRight[j] = (Sample) (double) inputRight[start + j];
            }

            network.template processBlock<avx2> (netLeft, netRight, wetLeft, wetRight, n);

            for (int j = 0; j < n; ++j)
                mix (start + j, (double) wetLeft[j], (double) wetRight[j]);
        }
    }
    else
    {
        // Each host sample pushes one pair into the input converter and pops what it gives;
        // the network's outputs go into the output converter in the same order, and after
        // the last of those from host sample k, one pair comes out for k. Up to a block of
        // the input converter's pairs wait for the network, and the host samples that gave
        // them wait for their outputs, each with the number of waiting pairs up to its last.
        constexpr int maxWaiting = 64;
        // Counts are cumulative since the last flush. From 96 kHz down to 44.1 kHz the first host
        // samples after a reset give 1, 1, 2, 2, 3: some add no pair, yet each still gets its own
        // output.
        int lastPair[maxWaiting];
        int waiting = 0; // host samples
        int firstWaiting = 0;
        int buffered = 0; // the input converter's pairs

        const auto flush = [&]
        {
            // Host samples can be waiting without a single pair, and the closing flush can find
            // nothing at all.
            if (buffered > 0)
                network.template processBlock<avx2> (netLeft, netRight, wetLeft, wetRight, buffered);

            int i = 0;
            for (int w = 0; w < waiting; ++w)
            {
                for (; i < lastPair[w]; ++i)
                    outputConverter.push ((double) wetLeft[i], (double) wetRight[i]);

                double wl = 0.0, wr = 0.0;
                // One pop per host sample keeps the two converters in step. By now the output
                // converter holds the newest input this output needs, because both started from
                // the same reset.
                outputConverter.pop (wl, wr);
                mix (firstWaiting + w, wl, wr);
            }

            // The rest came from the host sample still giving pairs.
            for (; i < buffered; ++i)
                outputConverter.push ((double) wetLeft[i], (double) wetRight[i]);

            // Moves on to the host sample that will be first in the next round; the counts then
            // start again from zero.
            firstWaiting += waiting;
            waiting = 0;
            buffered = 0;
        };

        for (int k = 0; k < numSamples; ++k)
        {
            inputConverter.push ((double) inputLeft[k], (double) inputRight[k]);

            double u = 0.0, v = 0.0;
            while (inputConverter.pop (u, v))
            {
                netLeft[buffered] = (Sample) u;
                netRight[buffered] = (Sample) v;
                // A full buffer can end in the middle of a host sample. That sample is not waiting
                // yet, so flush pushes its pairs without popping, and its later count covers only
                // the pairs that came after.
                if (++buffered == block)
                    flush();
            }

            lastPair[waiting] = buffered;
            // Flushing at the limit keeps lastPair within bounds even when few pairs arrive. Only
            // host samples already pushed are written, so inputs still to be read stay intact.
            if (++waiting == maxWaiting)
                flush();
        }

        // Completes every output of this call. No pair or host sample is left waiting, so only the
        // converters and the network carry the stream into the next call.
        flush();
    }
}
