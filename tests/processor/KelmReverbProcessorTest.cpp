/*
 * Plays the host's part around the reverb processor: it sets parameters, prepares, pushes noise or
 * constant blocks through and compares samples, parameter values and engine settings. Audio goes
 * through processLikeAWrapper or, where a result must come from processBlock itself, straight into
 * processBlock. Quality and precision reach the engine by a second path, an update on the message
 * thread, so a test has to run the message loop before it can see them there. Failing rebuilds are
 * staged with a step hook in the engine that throws as if memory had run out.
 */
#include "processor/KelmReverbProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// Looks the parameter up by identifier, and parameterIdAt pulls an index outside the table to the
// first or last row, so a wrong index quietly picks another parameter. The pointer is used without
// a check, which relies on the layout holding a parameter for the identifier.
juce::RangedAudioParameter& parameterOf (KelmReverbProcessor& p, int index)
{
    return *p.parameters.getParameter (parameterIdAt (index));
}

// Takes the value in the parameter's own units and goes through the normalised setter that a host
// uses, so listeners are told of the change. Precision is an on/off parameter here: 1 is what the
// engine later reports as 64.
void setValue (KelmReverbProcessor& p, int index, float value)
{
    auto& parameter = parameterOf (p, index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// Reads the atomic that holds plain units, not the 0 to 1 position. Unlike parameterOf, nothing
// clamps the index, so it must lie between 0 and numParameters - 1.
float valueOf (KelmReverbProcessor& p, int index)
{
    return p.rawValues[(size_t) index]->load();
}

// Gives pending asynchronous updates time to run. Tests call it after prepareToPlay to flush what
// set-up has queued, and again after a change whose rebuild they want to see.
void runMessageLoop (int milliseconds = 20)
{
    kelmtest::runMessageLoop (milliseconds);
}

// Calls processBlock the way JUCE's wrappers do: under the callback lock, and not at all
// while processing is suspended.
void processLikeAWrapper (KelmReverbProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    // JUCE switches the suspended flag under this same lock, so the check below and the block that
    // follows it see one state.
    const juce::ScopedLock lock (p.getCallbackLock());
    // Silence from this helper can come from either branch, so a test that must tell them apart
    // also asks isSuspended() or calls processBlock directly.
    if (p.isSuspended())
        buffer.clear();
    else
        p.processBlock (buffer, midi);
}

// A fixed seed gives the same signal on each call, which lets separate processors be compared. One
// generator fills channel 0 and then the next channel, so the channels differ from each other.
// Values stay within half of full scale.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

// Processes `input` in host blocks of the given sizes (cycled) and returns the output.
juce::AudioBuffer<float> processInBlocks (KelmReverbProcessor& p, const juce::AudioBuffer<float>& input, std::vector<int> sizes)
{
    // A copy, because processing happens in place and the caller feeds the same input to several
    // runs.
    juce::AudioBuffer<float> output (input);
    int start = 0, k = 0;
    while (start < output.getNumSamples())
    {
        // Takes the next size from the list, starting over at its end, and shortens the last block
        // to what is left: 4096 samples with { 512 } make eight blocks. The list must not be
        // empty, and its sizes must be above zero or the loop would not advance.
        const auto n = std::min (sizes[(size_t) k++ % sizes.size()], output.getNumSamples() - start);
        // Refers to the samples of `output` from `start` on without copying them, so what the
        // processor writes lands directly in the result.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        processLikeAWrapper (p, view);
        start += n;
    }
    return output;
}

// Returns the largest difference, not an average, so one deviating sample in thousands still
// shows. The length comes from `a`; `b` needs at least as many samples, and both need `channels`
// channels.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels = 2)
{
    float worst = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// Stereo output is required, fed by either mono or stereo input. The check needs no prepareToPlay,
// since a host negotiates buses before it prepares.
TEST (Processor, BusLayouts)
{
    KelmReverbProcessor p;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();

    struct Case
    {
        const char* what;
        Layout layout;
        bool supported;
    };

    Layout stereoInOut;
    stereoInOut.inputBuses.add (stereo);
    stereoInOut.outputBuses.add (stereo);
    Layout monoIn;
    monoIn.inputBuses.add (mono);
    monoIn.outputBuses.add (stereo);
    Layout monoOut;
    monoOut.inputBuses.add (stereo);
    monoOut.outputBuses.add (mono);
    Layout surroundIn;
    surroundIn.inputBuses.add (juce::AudioChannelSet::create5point1());
    surroundIn.outputBuses.add (stereo);
    // The input list stays empty here, which differs from an input bus that is present but has
    // another channel set.
    Layout noInput;
    noInput.outputBuses.add (stereo);

    const Case cases[] = {
        { "stereo in, stereo out", stereoInOut, true },
        { "mono in, stereo out", monoIn, true },
        { "mono out", monoOut, false },
        { "5.1 in", surroundIn, false },
        { "no input bus", noInput, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.supported) << c.what;
}

// A new processor does not start on the defaults of the parameter table: decay reads 5 s here
// while its table row says 1.8 s, and the type is 6 instead of 0.
TEST (Processor, StartsWithTheSignaturePreset)
{
    KelmReverbProcessor p;

    EXPECT_EQ (p.getName(), "KelmReverb");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Kelm Signature");
    // The program index makes no difference: index 5 gives the same name as index 0, although
    // there is one program.
    EXPECT_EQ (p.getProgramName (5), "Kelm Signature");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);

    // Values as the atomics hold them, so precision is 0 (off, meaning 32 bit) and not 32.
    const struct
    {
        int index;
        float value;
    } expected[] = {
        { ParamIndex::type, 6 },
        { ParamIndex::decay, 5.0f },
        { ParamIndex::size, 55 },
        { ParamIndex::diffusion, 60 },
        { ParamIndex::density, 65 },
        { ParamIndex::attack, 100 },
        { ParamIndex::spread, 65 },
        { ParamIndex::predelay, 0 },
        { ParamIndex::ratioLo, 0.9f },
        { ParamIndex::ratioMid, 1.2f },
        { ParamIndex::ratioHi, 0.1f },
        { ParamIndex::xoverLo, 500 },
        { ParamIndex::xoverHi, 6500 },
        { ParamIndex::width, 180 },
        { ParamIndex::modulation, 25 },
        { ParamIndex::echoInt, 100 },
        { ParamIndex::echoSize, 420 },
        { ParamIndex::loCut, 20 },
        { ParamIndex::hiCut, 11000 },
        { ParamIndex::quality, 1 },
        { ParamIndex::precision, 0 },
        { ParamIndex::dryDb, 0 },
        { ParamIndex::wetDb, 0 },
        { ParamIndex::dryOn, 1 },
        { ParamIndex::wetOn, 1 },
    };

    // The tolerance grows with the value, because values pass through a float position between 0
    // and 1: 11 Hz for the 11000 Hz high cut, but 0.001 for the ratio of 0.1.
    for (const auto& e : expected)
        EXPECT_NEAR (valueOf (p, e.index), e.value, 1e-3f * std::max (1.0f, std::abs (e.value))) << parameterTable[e.index].id;

    // Renaming through index 3 changes what index 0 returns, so there is a single name behind
    // every index tried here.
    p.changeProgramName (3, "Renamed");
    EXPECT_EQ (p.getProgramName (0), "Renamed");
}

// Asks for exact equality, so neither the size of a host block nor where its borders fall may
// leave a trace in the output. 1000 is no multiple of 512, so its borders fall elsewhere than the
// reference's; 2048 is four prepared blocks in one call.
TEST (Processor, SubBlocksGiveTheSameOutputAsHostBlocksOfThePreparedSize)
{
    const auto input = noise (2, 4096);

    // Builds a new processor for each run, because a reverb tail or a gain ramp left from the run
    // before would change the samples.
    auto run = [&] (std::vector<int> sizes)
    {
        KelmReverbProcessor p;
        p.prepareToPlay (48000.0, 512);
        return processInBlocks (p, input, sizes);
    };

    const auto reference = run ({ 512 });
    EXPECT_EQ (maxDifference (run ({ 1000, 1000, 1000, 1000, 96 }), reference), 0.0f) << "1000-sample host blocks";
    EXPECT_EQ (maxDifference (run ({ 2048 }), reference), 0.0f) << "2048-sample host blocks";
}

// Feeds a constant 1 with the wet path off, so once the wet signal has faded each output sample is
// the dry gain itself and the ramp can be read off directly.
TEST (Processor, DryRampIsLinearOverTwentyMilliseconds)
{
    KelmReverbProcessor p;
    // Set before prepareToPlay along with the dry level, yet the wet gain still needs the settling
    // block below before the output is the dry path alone.
    setValue (p, ParamIndex::wetOn, 0.0f);
    setValue (p, ParamIndex::dryOn, 1.0f);
    setValue (p, ParamIndex::dryDb, 0.0f);
    p.prepareToPlay (44100.0, 4096);

    juce::AudioBuffer<float> ones (2, 2048);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, ones.getNumSamples());

    // Let the engine's own wet gain settle to 0 (10 ms smoothing) while the dry path is at 1.
    auto settle = ones;
    processLikeAWrapper (p, settle);
    // The wide tolerance leaves room for the wet signal, which is still fading at this point. By
    // sample 2047, about 46 ms in, the 10 ms fade is long over and the limit tightens to 1e-4.
    EXPECT_NEAR (settle.getSample (0, 0), 1.0f, 0.05f) << "dry is present from the first sample";
    EXPECT_NEAR (settle.getSample (0, 2047), 1.0f, 1e-4f);

    // The switch is picked up at the start of the next block, so sample 0 of that block is already
    // the first step of the ramp.
    setValue (p, ParamIndex::dryOn, 0.0f);
    auto ramp = ones;
    processLikeAWrapper (p, ramp);

    const int steps = 882; // floor (0.02 * 44100)
    // Sample i has taken i + 1 steps: sample 0 reads 1 - 1/882, about 0.9989, sample 441 reads 1 -
    // 442/882, about 0.4989, and sample 881 reaches 0.
    for (int i : { 0, 100, 441, 881 })
        EXPECT_NEAR (ramp.getSample (0, i), 1.0f - (float) (i + 1) / steps, 2e-3f) << "sample " << i;
    EXPECT_NEAR (ramp.getSample (0, steps), 0.0f, 1e-4f);
    EXPECT_NEAR (ramp.getSample (1, 2000), 0.0f, 1e-4f);
}

// Twenty milliseconds at the rate passed in would be 20,000,000,000 samples, and the dry gain
// would hardly move within the test. The ramp length has to come from the engine's capped rate
// instead.
TEST (Processor, DryRampAtAnAbsurdRateLastsTwentyMillisecondsOfTheEngineMaximum)
{
    KelmReverbProcessor p;
    setValue (p, ParamIndex::wetOn, 0.0f);
    setValue (p, ParamIndex::dryOn, 1.0f);
    setValue (p, ParamIndex::dryDb, 0.0f);
    p.prepareToPlay (1.0e12, 8192);

    const int steps = (int) (0.02 * ReverbEngine::maximumHostRate); // 200,000 samples
    juce::AudioBuffer<float> ones (2, 8192);
    // Runs whole blocks until at least `samples` have passed and returns the last output sample,
    // which equals the dry gain then. Lengths round up: 200,000 samples take 25 blocks, or 204,800
    // samples.
    auto run = [&] (int samples)
    {
        float last = 0.0f;
        for (int done = 0; done < samples; done += ones.getNumSamples())
        {
            // Refilled before each block, because the block before has overwritten the buffer with
            // its output.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, ones.getNumSamples());
            processLikeAWrapper (p, ones);
            last = ones.getSample (0, ones.getNumSamples() - 1);
        }
        return last;
    };

    // The engine's wet gain fades out over 10 ms of its capped rate first.
    EXPECT_NEAR (run (steps), 1.0f, 1e-4f) << "dry gain before the switch";

    setValue (p, ParamIndex::dryOn, 0.0f);
    // 100,000 - 1696 is exactly 12 blocks of 8192, so no rounding up blurs the position in the
    // ramp. The gain expected there is 1 - 98304/200000, about 0.508.
    const auto half = run (steps / 2 - 1696); // a whole number of blocks: 98,304 samples
    EXPECT_NEAR (half, 1.0f - 98304.0f / (float) steps, 2e-3f) << "dry gain halfway through a 200,000-sample ramp";
    EXPECT_NEAR (run (steps), 0.0f, 1e-4f) << "dry gain once the ramp is over";
}

// Two cases in one: a mono layout whose second buffer channel starts empty, and a buffer with more
// channels than the stereo pair the processor works on.
TEST (Processor, MonoInputFeedsBothChannelsAndThirdChannelIsUntouched)
{
    KelmReverbProcessor p;
    Layout monoIn;
    monoIn.inputBuses.add (juce::AudioChannelSet::mono());
    monoIn.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is set before prepareToPlay and asserted, since the peak checks below mean
    // nothing if the processor stayed in stereo.
    ASSERT_TRUE (p.setBusesLayout (monoIn));
    p.prepareToPlay (48000.0, 512);

    auto buffer = noise (2, 512);
    // With channel 1 emptied, a peak reported for it can only stem from channel 0. The expected
    // peak is taken before processing, which overwrites the buffer.
    buffer.clear (1, 0, 512);
    const auto peak = buffer.getMagnitude (0, 0, 512);
    processLikeAWrapper (p, buffer);
    EXPECT_FLOAT_EQ (p.inputPeak[0].load(), peak);
    EXPECT_FLOAT_EQ (p.inputPeak[1].load(), peak);

    KelmReverbProcessor q;
    q.prepareToPlay (48000.0, 512);
    auto three = noise (3, 512, 7);
    const auto untouched = three;
    processLikeAWrapper (q, three);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (three.getSample (2, i), untouched.getSample (2, i)) << "sample " << i;
}

// Both cases start from noise, so a zero magnitude shows that the processor cleared the buffer and
// did not just leave it alone.
TEST (Processor, SilenceBeforePrepareAndForOneChannel)
{
    KelmReverbProcessor p;
    auto buffer = noise (2, 256);
    processLikeAWrapper (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);

    p.prepareToPlay (48000.0, 256);
    auto single = noise (1, 256);
    juce::MidiBuffer midi;
    // Called directly and not through the helper, so the silence is the work of processBlock and
    // not of the helper's branch for a suspended processor.
    p.processBlock (single, midi);
    EXPECT_EQ (single.getMagnitude (0, 256), 0.0f);
}

// A reverb feeds its output back into itself, so one NaN that got in would circulate without ever
// decaying. 200 blocks of 512 samples, about 2.1 s, give it time to come round again.
TEST (Processor, NonFiniteInputDoesNotPoisonTheReverb)
{
    KelmReverbProcessor p;
    p.prepareToPlay (48000.0, 512);

    auto buffer = noise (2, 512);
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 200, std::numeric_limits<float>::infinity());
    processLikeAWrapper (p, buffer);

    for (int block = 0; block < 200; ++block)
    {
        // Seeds start at 2, so these blocks differ from the poisoned one, which used the default
        // seed 1.
        auto next = noise (2, 512, (unsigned) block + 2);
        processLikeAWrapper (p, next);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (next.getSample (c, i))) << "block " << block << ", channel " << c << ", sample " << i;
    }
}

// Checks the tail against a formula worked out by hand: predelay + 1.5 s + 1.2 times the scaled
// decay, with the decay stretched by the high ratio in the second case and an echo share added in
// the third.
TEST (Processor, TailLengthFollowsTheEngineSettings)
{
    KelmReverbProcessor p;
    p.prepareToPlay (48000.0, 512);

    // Processes one block before it reads the tail, so the new values can reach the engine. The
    // processor is shared between calls: the second call changes just ratioHi and inherits the
    // rest, and the third has to put ratioHi back to 1.
    auto tailAfter = [&] (std::initializer_list<std::pair<int, float>> values)
    {
        for (auto [index, value] : values)
            setValue (p, index, value);
        auto buffer = noise (2, 512);
        processLikeAWrapper (p, buffer);
        return p.getTailLengthSeconds();
    };

    // Decays of 4 s and more get no correction, so decayScaled is the decay itself.
    EXPECT_NEAR (tailAfter ({ { ParamIndex::decay, 10.0f }, { ParamIndex::predelay, 100.0f }, { ParamIndex::ratioLo, 1.0f }, { ParamIndex::ratioMid, 1.0f }, { ParamIndex::ratioHi, 1.0f }, { ParamIndex::echoInt, 0.0f } }),
                 0.1 + 1.5 + 1.2 * 10.0,
                 1e-3);

    EXPECT_NEAR (tailAfter ({ { ParamIndex::ratioHi, 2.0f } }), 0.1 + 1.5 + 1.2 * 10.0 * 2.0, 1e-3);

    // The share is 1 - e^-5, about 0.9933 for an echo intensity of 50 %, which brings the decay of
    // 10 s down to about 9.205 s. The expected tail is then about 20.65 s.
    const auto echoShare = 1.0 - std::exp (-0.5 / 0.1);
    const auto scaled = 10.0 * (1.0 - echoShare * 0.08);
    EXPECT_NEAR (tailAfter ({ { ParamIndex::ratioHi, 1.0f }, { ParamIndex::echoInt, 50.0f }, { ParamIndex::echoSize, 400.0f } }),
                 0.1 + 1.5 + 1.2 * scaled + 8.0,
                 1e-3);
}

// Changes quality and looks at the engine twice: after an audio block, where it must still be the
// old one, and after the message loop, where the rebuild has happened and processing is no longer
// suspended.
TEST (Processor, QualityChangeRebuildsOnTheMessageThreadOnly)
{
    KelmReverbProcessor p;
    p.prepareToPlay (48000.0, 512);
    runMessageLoop();
    ASSERT_EQ (p.engine.getSetting (ParamIndex::quality), 1.0);

    setValue (p, ParamIndex::quality, 2.0f);
    auto buffer = noise (2, 512);
    processLikeAWrapper (p, buffer);
    EXPECT_EQ (p.engine.getSetting (ParamIndex::quality), 1.0) << "processBlock never forwards quality";

    runMessageLoop();
    EXPECT_EQ (p.engine.getSetting (ParamIndex::quality), 2.0);
    EXPECT_FALSE (p.isSuspended());

    // The parameter goes to 1 but the engine setting reads 64: the on/off state is translated into
    // bits on its way to the engine.
    setValue (p, ParamIndex::precision, 1.0f);
    runMessageLoop();
    EXPECT_EQ (p.engine.getSetting (ParamIndex::precision), 64.0);
}

// The source is never prepared, so saving a state depends on parameters and name alone. Values
// must come back exactly equal, not just close.
TEST (Processor, StateRoundTripIntoANewProcessor)
{
    KelmReverbProcessor source;
    setValue (source, ParamIndex::decay, 3.3f);
    setValue (source, ParamIndex::type, 9.0f);
    setValue (source, ParamIndex::quality, 2.0f);
    setValue (source, ParamIndex::wetDb, -6.0f);
    setValue (source, ParamIndex::precision, 1.0f);
    source.changeProgramName (0, "Session Verb");

    juce::MemoryBlock state;
    source.getStateInformation (state);

    KelmReverbProcessor restored;
    restored.prepareToPlay (48000.0, 512);
    // Flushes updates from prepareToPlay first, so that the later jump of quality from 1 to 2 is
    // due to the restored state.
    runMessageLoop();
    restored.setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (valueOf (restored, i), valueOf (source, i)) << parameterTable[i].id;
    EXPECT_EQ (restored.getProgramName (0), "Session Verb");

    // Parameters and name are in place as soon as setStateInformation returns, while the engine
    // follows on the message thread.
    EXPECT_EQ (restored.engine.getSetting (ParamIndex::quality), 1.0) << "the rebuild waits for the message thread";
    runMessageLoop();
    EXPECT_EQ (restored.engine.getSetting (ParamIndex::quality), 2.0);
    EXPECT_EQ (restored.engine.getSetting (ParamIndex::precision), 64.0);
}

// Builds the block that JUCE's copyXmlToBinary format uses: four marker bytes, a little-endian
// length, then the text. The length is in bytes and counts the closing zero: "<a/>" gives 5 in the
// length field and 13 bytes in total.
juce::MemoryBlock binaryState (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto utf8 = xmlText.toRawUTF8();
    const auto length = (juce::uint32) std::strlen (utf8);
    block.append ("VC2!", 4);
    const auto le = juce::ByteOrder::swapIfBigEndian (length + 1);
    block.append (&le, 4);
    block.append (utf8, length + 1);
    return block;
}

// Each block must leave the name and all parameters as they are in a new processor. A partly
// applied state would show up in the comparison with `reference`.
TEST (Processor, HostileStateBlocksChangeNothing)
{
    KelmReverbProcessor reference;
    juce::MemoryBlock good;
    reference.getStateInformation (good);

    std::mt19937 rng (5);
    juce::MemoryBlock randomBytes (4096);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) (rng() & 0xff);

    // The explicit size of 8 matters, because the zeros inside the literal would end it for
    // anything that looks for a terminator.
    juce::MemoryBlock magicOnly ("VC2!\0\0\0\0", 8);

    // Keeps the 8 header bytes and 32 bytes of text, while the length field still announces the
    // full text.
    juce::MemoryBlock truncated (good.getData(), 40);
    juce::MemoryBlock hugeLength (good);
    // Negative when read as a signed 32-bit number, and about 2 GB when read as unsigned. It is
    // written over the length at offset 4.
    const juce::uint32 topBit = 0x80000001;
    hugeLength.copyFrom (&topBit, 4, 4);

    // 100,000 elements opened inside each other and left unclosed. A parser that calls itself for
    // each level would need as many stack frames.
    juce::String deep = "<KelmReverb>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    deep << "</KelmReverb>";

    const struct
    {
        const char* what;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes with the magic", magicOnly },
        { "random bytes", randomBytes },
        { "truncated text", truncated },
        { "length with the top bit set", hugeLength },
        { "another root", binaryState ("<OtherPlugin presetName=\"Evil\"><PARAM id=\"decay\" value=\"30\"/></OtherPlugin>") },
        { "deep nesting", binaryState (deep) },
        { "external entity", binaryState ("<!DOCTYPE x [<!ENTITY e SYSTEM \"/dev/zero\">]><KelmReverb presetName=\"&e;\"/>") },
    };

    for (const auto& c : cases)
    {
        // A new processor per case, so that a change made by one block cannot hide in the next.
        KelmReverbProcessor p;
        const auto before = p.getProgramName (0);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (p.getProgramName (0), before) << c.what;
        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ (valueOf (p, i), valueOf (reference, i)) << c.what << ": " << parameterTable[i].id;
    }
}

// The root name matches whatever its case, a state without a name gets "Default", and a value that
// is not finite is skipped without stopping the ones after it.
TEST (Processor, StateRootCaseMissingNameAndBadValues)
{
    {
        KelmReverbProcessor p;
        const auto state = binaryState ("<kelmreverb presetName=\"Lower\"><PARAM id=\"decay\" value=\"3.5\"/></kelmreverb>");
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (p.getProgramName (0), "Lower");
        EXPECT_NEAR (valueOf (p, ParamIndex::decay), 3.5f, 1e-4f);
    }
    {
        KelmReverbProcessor p;
        const auto state = binaryState ("<KelmReverb><PARAM id=\"size\" value=\"12\"/></KelmReverb>");
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (p.getProgramName (0), "Default");
        EXPECT_NEAR (valueOf (p, ParamIndex::size), 12.0f, 1e-4f);
    }
    {
        KelmReverbProcessor p;
        // Chosen to differ from the start values 5 and 55 and from both ends of the ranges, so a
        // reset or a clamp would show as clearly as a NaN.
        setValue (p, ParamIndex::decay, 2.5f);
        setValue (p, ParamIndex::size, 20.0f);
        const auto state = binaryState ("<KelmReverb presetName=\"Bad\"><PARAM id=\"decay\" value=\"nan\"/>"
                                        "<PARAM id=\"size\" value=\"inf\"/><PARAM id=\"width\" value=\"90\"/></KelmReverb>");
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_NEAR (valueOf (p, ParamIndex::decay), 2.5f, 1e-4f);
        EXPECT_NEAR (valueOf (p, ParamIndex::size), 20.0f, 1e-4f);
        EXPECT_NEAR (valueOf (p, ParamIndex::width), 90.0f, 1e-4f);
        for (int i = 0; i < numParameters; ++i)
            EXPECT_TRUE (std::isfinite (valueOf (p, i))) << parameterTable[i].id;
    }
}

// The first block is left out of the count. After it the automated values change before each
// block, the dry switch with them, so ramps are running while the allocations are counted.
TEST (Processor, ProcessBlockAllocatesNothingDuringPlaybackAndAutomation)
{
    KelmReverbProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto buffer = noise (2, 512);
    juce::MidiBuffer midi;

    p.processBlock (buffer, midi); // first block after prepare

    for (int block = 0; block < 64; ++block)
    {
        // Automation between blocks, as a host delivers it.
        setValue (p, ParamIndex::decay, 1.0f + 0.05f * (float) block);
        // Reaches 177 at block 59 and falls back to 0 at block 60, so the width also makes one
        // large jump.
        setValue (p, ParamIndex::width, (float) (block * 3 % 180));
        setValue (p, ParamIndex::dryOn, (float) (block % 2));
        setValue (p, ParamIndex::hiCut, 2000.0f + 100.0f * (float) block);

        std::int64_t allocations = 0;
        {
            // Lives for the processBlock call alone. The count is copied out before the assertion,
            // whose message would allocate by itself.
            AllocationCounter counter;
            p.processBlock (buffer, midi);
            allocations = counter.count();
        }
        ASSERT_EQ (allocations, 0) << "allocations in block " << block;
    }
}

// Stands in for memory running out: throws the same exception that operator new would, whatever
// step it is called for.
void failEveryAllocatingStep (int)
{
    throw std::bad_alloc();
}

TEST (Processor, FailedRebuildKeepsPlayingAndTriesAgainLater)
{
    KelmReverbProcessor p;
    p.prepareToPlay (48000.0, 512);
    runMessageLoop();

    // Installed after the first build has succeeded, so there is a working network to fall back on
    // when the next one fails.
    p.engine.setRebuildStepHook (failEveryAllocatingStep);
    setValue (p, ParamIndex::quality, 2.0f);
    runMessageLoop();

    EXPECT_FALSE (p.isSuspended()) << "processing resumes after a failed rebuild";
    EXPECT_EQ (p.engine.getSetting (ParamIndex::quality), 1.0) << "the engine keeps the network it had";

    auto buffer = noise (2, 512);
    processLikeAWrapper (p, buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));

    // A failed prepareToPlay also leaves the engine working.
    p.prepareToPlay (96000.0, 256);
    // The rate asked for was 96000, but the setting still reads 48000: a failed prepare leaves the
    // engine on its old configuration as a whole.
    EXPECT_EQ (p.engine.getSetting (ReverbEngine::hostRateIndex), 48000.0);
    processLikeAWrapper (p, buffer);

    // Once memory is there again, the next update applies the pending quality.
    p.engine.setRebuildStepHook (nullptr);
    // Triggered by hand, because the quality parameter has not changed since the failure and would
    // not announce itself again.
    p.triggerAsyncUpdate();
    runMessageLoop();
    EXPECT_EQ (p.engine.getSetting (ParamIndex::quality), 2.0);
}

// A rebuild on the message thread that stays inside its first allocating step until the
// test lets it go (or a watchdog does), and then fails for memory.
namespace heldRebuild
{
// Guards both flags below. They sit at namespace scope because the hook receives a step number and
// nothing else.
std::mutex mutex;
// Used in both directions: the hook announces that it was entered, and the host thread announces
// that reset() returned.
std::condition_variable changed;
bool entered = false;
bool resetReturned = false;

// Waiting gives the mutex up, which lets the host thread set resetReturned meanwhile. After 10 s
// the wait ends anyway, so a reset() that blocks makes the test fail instead of hang.
void holdThenFail (int)
{
    std::unique_lock<std::mutex> lock (mutex);
    entered = true;
    changed.notify_all();
    changed.wait_for (lock, std::chrono::seconds (10), []
                      { return resetReturned; });
    throw std::bad_alloc();
}
} // namespace heldRebuild

// Holds a rebuild open on the message thread while another thread calls reset(). The flag read
// after the rebuild tells whether reset() came back during the hold, and a silent block then tells
// whether the tail is gone.
TEST (Processor, ResetNeverWaitsForARebuildAndTheNextBlockClearsTheTail)
{
    KelmReverbProcessor p;
    p.prepareToPlay (48000.0, 512);
    runMessageLoop();
    // Twenty blocks, about 213 ms of noise, fill the engine so that there is a tail to clear.
    for (int block = 0; block < 20; ++block)
    {
        auto buffer = noise (2, 512, (unsigned) block + 3);
        processLikeAWrapper (p, buffer);
    }

    // Cleared before the thread starts, so no lock is needed yet, and so a repeated run does not
    // see the flags of the one before.
    heldRebuild::entered = false;
    heldRebuild::resetReturned = false;
    p.engine.setRebuildStepHook (heldRebuild::holdThenFail);

    // A host thread resets once the rebuild is under way; the rebuild holds until the reset
    // has returned, or until the watchdog gives up on it.
    std::thread host ([&]
                      {
                          {
                              std::unique_lock<std::mutex> lock (heldRebuild::mutex);
                              heldRebuild::changed.wait_for (lock, std::chrono::seconds (10), [] { return heldRebuild::entered; });
                          }
                          // Called without holding the mutex, since the hook has to get it back to
                          // finish its wait.
                          p.reset();
                          const std::lock_guard<std::mutex> lock (heldRebuild::mutex);
                          heldRebuild::resetReturned = true;
                          heldRebuild::changed.notify_all(); });

    bool returnedWhileHeld = false;
    setValue (p, ParamIndex::quality, 2.0f);
    // The hook runs on this thread from within the loop, so by the time the condition is tested
    // and found true, the hook has already thrown.
    kelmtest::runMessageLoopUntil ([&]
                                   {
                                       const std::lock_guard<std::mutex> lock (heldRebuild::mutex);
                                       return heldRebuild::entered; },
                                   10000);
    {
        // The hook has run and returned by now: the rebuild is over.
        const std::lock_guard<std::mutex> lock (heldRebuild::mutex);
        // Has to be read before the join: once the host thread has ended, the flag is true even if
        // reset() had to wait.
        returnedWhileHeld = heldRebuild::resetReturned;
    }
    host.join();
    p.engine.setRebuildStepHook (nullptr);

    ASSERT_TRUE (heldRebuild::entered) << "the rebuild never started";
    EXPECT_TRUE (returnedWhileHeld) << "reset() waited for the rebuild on the message thread";
    EXPECT_EQ (p.engine.getSetting (ParamIndex::quality), 1.0) << "the failed rebuild keeps the engine as it was";
    EXPECT_FALSE (p.isSuspended());

    // The failed rebuild left the tail in the engine; the next block clears it first.
    juce::AudioBuffer<float> silence (2, 512);
    // A new AudioBuffer is not zeroed. With silent input the dry path adds nothing, so any sample
    // above zero would be reverb tail.
    silence.clear();
    processLikeAWrapper (p, silence);
    EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f) << "the reverb tail after a reset (full scale = 1)";
}

// Unlike a rebuild that fails later, this one has no earlier network to fall back on, so noise
// going in has to come out as silence.
TEST (Processor, FirstPrepareThatFailsStaysSilent)
{
    KelmReverbProcessor p;
    p.engine.setRebuildStepHook (failEveryAllocatingStep);
    p.prepareToPlay (48000.0, 512);

    auto buffer = noise (2, 512);
    processLikeAWrapper (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}
} // namespace
