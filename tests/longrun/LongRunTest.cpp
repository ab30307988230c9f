// Ten minutes of audio per host rate through the whole processor, driven as a busy session
// drives it: blocks of random length up to the prepared maximum, every parameter moved every
// block by random ramps and jumps, and "quality" and "precision" changed now and then
// through the message thread. The output must stay finite and below a sane level, the audio
// path must never allocate, and once the settings ask for a short decay the tail must die
// away within the length the processor reports.

#include "processor/KelmReverbProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double secondsOfAudioPerRate = 600.0;
constexpr int maximumBlockSize = 4096;

// The input never exceeds 0 dBFS. The dry path adds at most +6 dB; the wet path +6 dB of
// wet level and the quality's trim on top of the network's own gain. That gain is large only
// where it should be: a minute of full-scale noise at the longest settings (decay 40 s, all
// ratios 5, size 60 m, echo full) peaks at about +20 dBFS, and a sustained 40 Hz sine that
// meets a room mode builds up to about +26 dBFS (Hall). An unstable network grows
// exponentially and crosses any fixed level within seconds, so +60 dBFS separates "loud but
// stable" from "running away" with a wide margin either way.
constexpr float saneLevel = 1000.0f; // +60 dBFS

// -120 dBFS: the level the tail of a short decay must fall below within the reported tail.
constexpr float tailSilence = 1.0e-6f;

float toDb (double gain) { return gain > 0.0 ? (float) (20.0 * std::log10 (gain)) : -999.0f; }

juce::RangedAudioParameter& parameterOf (KelmReverbProcessor& p, int index)
{
    return *p.parameters.getParameter (parameterIdAt (index));
}

void setValue (KelmReverbProcessor& p, int index, float value)
{
    auto& parameter = parameterOf (p, index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// What a host's automation lane does to one parameter: glide from one value to another over
// a random time, now and then jump.
struct AutomationLane
{
    float position = 0.5f;
    float target = 0.5f;
    float stepPerSample = 0.0f;

    void advance (std::mt19937& random, double sampleRate, int numSamples)
    {
        std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);

        if (std::uniform_int_distribution<int> (0, 199) (random) == 0)
        {
            position = anywhere (random);
            target = position;
        }

        if (position == target)
        {
            target = anywhere (random);
            const auto rampSeconds = std::uniform_real_distribution<double> (0.01, 8.0) (random);
            stepPerSample = (float) (std::abs (target - position) / (rampSeconds * sampleRate));
        }

        const auto step = stepPerSample * (float) numSamples;
        if (std::abs (target - position) <= step)
            position = target;
        else
            position += target > position ? step : -step;
    }
};

// Seeded programme material that changes every few seconds: noise, sines, clicks, silence,
// each at its own level, never above 0 dBFS.
struct TestSignal
{
    int kind = 0;
    float level = 0.5f;
    double phase = 0.0;
    double phaseStep = 0.01;
    int samplesLeft = 0;

    void fill (std::mt19937& random, double sampleRate, float* left, float* right, int numSamples)
    {
        std::uniform_real_distribution<float> bipolar (-1.0f, 1.0f);

        for (int i = 0; i < numSamples; ++i)
        {
            if (samplesLeft-- <= 0)
            {
                kind = std::uniform_int_distribution<int> (0, 4) (random);
                level = std::pow (10.0f, std::uniform_real_distribution<float> (-40.0f, 0.0f) (random) / 20.0f);
                phaseStep = juce::MathConstants<double>::twoPi * std::uniform_real_distribution<double> (20.0, 0.45 * sampleRate) (random) / sampleRate;
                samplesLeft = (int) (std::uniform_real_distribution<double> (0.05, 6.0) (random) * sampleRate);
            }

            float l = 0.0f, r = 0.0f;
            switch (kind)
            {
                case 0:
                    l = level * bipolar (random);
                    r = level * bipolar (random);
                    break;
                case 1:
                    l = r = level * (float) std::sin (phase);
                    phase = std::fmod (phase + phaseStep, juce::MathConstants<double>::twoPi);
                    break;
                case 2:
                    l = r = (samplesLeft % 4800 == 0) ? level : 0.0f;
                    break;
                case 3:
                    l = r = (samplesLeft & 1) ? level : -level; // a square at the Nyquist frequency
                    break;
                default:
                    break;
            }
            left[i] = l;
            right[i] = r;
        }
    }
};

struct RunResult
{
    double secondsProcessed = 0.0;
    float peak = 0.0f;
    double peakAtSeconds = 0.0;
    std::int64_t audioThreadAllocations = 0;
    int structuralChanges = 0;
    double firstBadSampleAt = -1.0; // seconds, or -1
};

class LongRun : public ::testing::TestWithParam<double>
{
protected:
    // Calls processBlock the way JUCE's wrappers do: under the callback lock, and not at all
    // while processing is suspended. Only processBlock itself is counted for allocations.
    static void processLikeAWrapper (KelmReverbProcessor& p, juce::AudioBuffer<float>& buffer, std::int64_t& allocations)
    {
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (p.getCallbackLock());
        if (p.isSuspended())
        {
            buffer.clear();
            return;
        }

        AllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
};

TEST_P (LongRun, TenMinutesOfAutomationStayFiniteBoundedAndAllocationFree)
{
    const auto sampleRate = GetParam();
    std::mt19937 random ((unsigned) sampleRate);

    KelmReverbProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor.prepareToPlay (sampleRate, maximumBlockSize);

    juce::AudioBuffer<float> storage (2, maximumBlockSize);
    AutomationLane lanes[numParameters];
    for (auto& lane : lanes)
        lane.position = lane.target = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);

    TestSignal signal;
    RunResult result;

    const auto totalSamples = (std::int64_t) (secondsOfAudioPerRate * sampleRate);
    std::int64_t done = 0;
    auto nextStructuralChange = (std::int64_t) (2.0 * sampleRate);

    while (done < totalSamples && result.firstBadSampleAt < 0.0)
    {
        // The message thread: a new quality or precision now and then, handled by the
        // processor's own asynchronous update, as the editor or a host would cause it.
        if (done >= nextStructuralChange)
        {
            const auto index = std::uniform_int_distribution<int> (0, 1) (random) == 0 ? ParamIndex::quality : ParamIndex::precision;
            parameterOf (processor, index).setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
            processor.handleUpdateNowIfNeeded();
            ++result.structuralChanges;
            nextStructuralChange = done + (std::int64_t) (std::uniform_real_distribution<double> (0.5, 12.0) (random) * sampleRate);
        }

        // The host's automation, written before each block as a host's audio thread does.
        const auto numSamples = (int) std::min<std::int64_t> (totalSamples - done, std::uniform_int_distribution<int> (1, maximumBlockSize) (random));
        for (int i = 0; i < numParameters; ++i)
        {
            if (KelmReverbProcessor::isStructuralParameter (i))
                continue;
            lanes[i].advance (random, sampleRate, numSamples);
            parameterOf (processor, i).setValueNotifyingHost (lanes[i].position);
        }

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, 0, numSamples);
        signal.fill (random, sampleRate, block.getWritePointer (0), block.getWritePointer (1), numSamples);
        processLikeAWrapper (processor, block, result.audioThreadAllocations);

        for (int c = 0; c < 2; ++c)
        {
            const auto* samples = block.getReadPointer (c);
            for (int k = 0; k < numSamples; ++k)
            {
                const auto magnitude = std::abs (samples[k]);
                if (! std::isfinite (samples[k]) && result.firstBadSampleAt < 0.0)
                    result.firstBadSampleAt = (double) (done + k) / sampleRate;
                if (magnitude > result.peak)
                {
                    result.peak = magnitude;
                    result.peakAtSeconds = (double) (done + k) / sampleRate;
                }
            }
        }
        done += numSamples;
    }
    result.secondsProcessed = (double) done / sampleRate;

    RecordProperty ("peakDbfs", juce::String (toDb (result.peak), 1).toStdString());
    RecordProperty ("structuralChanges", result.structuralChanges);
    std::cout << "  " << sampleRate << " Hz: " << result.secondsProcessed << " s of audio, peak " << toDb (result.peak)
              << " dBFS at " << result.peakAtSeconds << " s, " << result.structuralChanges << " quality/precision changes\n";

    ASSERT_LT (result.firstBadSampleAt, 0.0) << "the output was not finite at " << result.firstBadSampleAt << " s";
    EXPECT_GE (result.secondsProcessed, secondsOfAudioPerRate);
    EXPECT_LE (result.peak, saneLevel) << "peak " << toDb (result.peak) << " dBFS at " << result.peakAtSeconds
                                       << " s, above the sane level of " << toDb (saneLevel) << " dBFS";
    EXPECT_EQ (result.audioThreadAllocations, 0) << "processBlock allocated";

    // Now a short decay and silence: whatever the run left in the network must die away
    // within the tail the processor reports.
    const std::pair<int, float> shortDecay[] = { { ParamIndex::decay, 0.5f },
                                                 { ParamIndex::ratioLo, 1.0f },
                                                 { ParamIndex::ratioMid, 1.0f },
                                                 { ParamIndex::ratioHi, 1.0f },
                                                 { ParamIndex::echoInt, 0.0f },
                                                 { ParamIndex::wetOn, 1.0f },
                                                 { ParamIndex::wetDb, 0.0f } };
    for (const auto& [index, value] : shortDecay)
        setValue (processor, index, value);

    // The first silent block takes the new settings; the tail is what they ask for.
    std::int64_t silentSamples = 0, lastAudibleSample = -1;
    double tailSeconds = 0.0;
    std::int64_t tailAllocations = 0;
    while (tailSeconds == 0.0 || (double) silentSamples < (tailSeconds + 1.0) * sampleRate)
    {
        const auto numSamples = std::uniform_int_distribution<int> (1, maximumBlockSize) (random);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, 0, numSamples);
        block.clear();
        processLikeAWrapper (processor, block, tailAllocations);
        if (tailSeconds == 0.0)
            tailSeconds = processor.getTailLengthSeconds();

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < numSamples; ++k)
                if (! (std::abs (block.getSample (c, k)) < tailSilence))
                    lastAudibleSample = std::max (lastAudibleSample, silentSamples + k);
        silentSamples += numSamples;
    }

    const auto audibleSeconds = (double) (lastAudibleSample + 1) / sampleRate;
    std::cout << "  then silence: above -120 dBFS for " << 1000.0 * audibleSeconds << " ms, reported tail "
              << 1000.0 * tailSeconds << " ms\n";
    EXPECT_LE (audibleSeconds, tailSeconds) << "after a 0.5 s decay the output stayed above -120 dBFS for "
                                            << 1000.0 * audibleSeconds << " ms of silence; the reported tail is "
                                            << 1000.0 * tailSeconds << " ms";
    EXPECT_EQ (tailAllocations, 0) << "processBlock allocated";
}

INSTANTIATE_TEST_SUITE_P (HostRates,
                          LongRun,
                          ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info)
                          { return std::to_string ((int) info.param) + "Hz"; });
} // namespace
