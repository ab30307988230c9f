// A host hands the processor a state block from a project file that may come from anywhere:
// truncated, edited, corrupted or hostile. After setStateInformation on any bytes the
// processor must save a state that restores to itself and holds only its 25 parameters,
// process audio with finite output, and hold every parameter finite and inside its range.

#include "FuzzSupport.h"
#include "processor/KelmReverbProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

KelmReverbProcessor* processor = nullptr;
juce::MemoryBlock* baseline = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;

void checkParameters (const char* when)
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto value = processor->rawValues[(size_t) i]->load();
        const auto& row = parameterTable[i];
        const auto lowest = parameterKinds[i] == Toggle ? 0.0 : row.minimum;
        const auto highest = parameterKinds[i] == Toggle ? 1.0 : row.maximum;
        KELM_FUZZ_CHECK (std::isfinite (value) && value >= lowest && value <= highest,
                         "%s: %s is %g, outside %g..%g",
                         when,
                         row.id,
                         (double) value,
                         lowest,
                         highest);
    }
}

void processAndCheck (const char* when)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer->setSample (c, i, (i % 64 == 0) ? 0.5f : 0.0f);

    juce::MidiBuffer midi;
    {
        const juce::ScopedLock lock (processor->getCallbackLock());
        if (! processor->isSuspended())
            processor->processBlock (*buffer, midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            KELM_FUZZ_CHECK (std::isfinite (buffer->getSample (c, i)), "%s: output sample %d is %g", when, i, (double) buffer->getSample (c, i));
}

// A save holds the preset name and the 25 parameters, each once as a PARAM with its live
// value, finite and in range, and nothing else: whatever a restored state carried besides
// (other tags, unknown or repeated ids, attributes) is not saved again.
void checkSavedState (const juce::MemoryBlock& saved)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    KELM_FUZZ_CHECK (xml != nullptr, "the saved state of %d bytes does not read back", (int) saved.getSize());
    KELM_FUZZ_CHECK (xml->getNumAttributes() == 1 && xml->hasAttribute ("presetName"),
                     "the saved root has %d attributes",
                     xml->getNumAttributes());
    KELM_FUZZ_CHECK (xml->getNumChildElements() == numParameters, "the saved state has %d children", xml->getNumChildElements());

    bool seen[numParameters] {};
    for (const auto* param : xml->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        int index = -1;
        for (int i = 0; i < numParameters; ++i)
            if (id == parameterTable[i].id)
                index = i;

        KELM_FUZZ_CHECK (param->hasTagName ("PARAM") && param->getNumAttributes() == 2 && param->getNumChildElements() == 0,
                         "a saved child <%s id=\"%s\"> is not a plain PARAM",
                         param->getTagName().toRawUTF8(),
                         id.toRawUTF8());
        KELM_FUZZ_CHECK (index >= 0 && ! seen[index], "the saved id \"%s\" is unknown or repeated", id.toRawUTF8());
        seen[index] = true;

        const auto text = param->getStringAttribute ("value");
        const auto number = text.getDoubleValue();
        const auto& range = processor->parameters.getParameter (id)->getNormalisableRange();
        const auto live = processor->rawValues[(size_t) index]->load();
        // The parameters hold floats; the text of a double may round a hair past a float end.
        KELM_FUZZ_CHECK (text.containsOnly ("0123456789+-.e") && std::isfinite (number) && (float) number >= range.start
                             && (float) number <= range.end,
                         "%s was saved as \"%s\"",
                         parameterTable[index].id,
                         text.toRawUTF8());
        KELM_FUZZ_CHECK ((float) number == live,
                         "%s was saved as %s %s while it is %.9g",
                         parameterTable[index].id,
                         text.toRawUTF8(),
                         parameterTable[index].unit,
                         (double) live);
    }
}

// Most inputs get a well-formed header, so that the fuzzer spends its time on the XML
// inside rather than on the four magic bytes.
juce::MemoryBlock stateFrom (FuzzedDataProvider& input)
{
    const auto framing = input.ConsumeIntegralInRange (0, 3);
    const auto lengthField = input.ConsumeIntegral<juce::uint32>();
    const auto body = input.ConsumeRemainingBytes<char>();

    juce::MemoryBlock state;
    if (framing == 0)
    {
        state.append (body.data(), body.size());
        return state;
    }

    const auto magic = juce::ByteOrder::swapIfBigEndian (binaryXmlMagic);
    // The stored length counts the text's terminating zero, as JUCE writes it.
    const auto length = juce::ByteOrder::swapIfBigEndian (framing == 3 ? lengthField : (juce::uint32) body.size() + 1);
    state.append (&magic, 4);
    state.append (&length, 4);
    state.append (body.data(), body.size());
    if (framing != 2)
        state.append ("", 1);
    return state;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // User presets live under the home folder: give the run a scratch home of its own.
    setenv ("HOME", fuzz::makeScratchFolder ("kelm-state-fuzz").c_str(), 1);

    fuzz::startJuce();
    processor = new KelmReverbProcessor();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    buffer = new juce::AudioBuffer<float> (2, blockSize);
    baseline = new juce::MemoryBlock();
    processor->getStateInformation (*baseline);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Every input starts from the same state and an empty reverb, so that a failure
    // reproduces from its input alone.
    processor->setStateInformation (baseline->getData(), (int) baseline->getSize());
    processor->handleUpdateNowIfNeeded();
    processor->reset();

    FuzzedDataProvider input (data, size);
    const auto state = stateFrom (input);
    processor->setStateInformation (state.getData(), (int) state.getSize());
    checkParameters ("after restoring");
    processAndCheck ("before the rebuild");

    // The message thread's rebuild for a restored quality or precision.
    processor->handleUpdateNowIfNeeded();
    processAndCheck ("after the rebuild");

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    KELM_FUZZ_CHECK (saved.getSize() > 8, "the saved state has only %d bytes", (int) saved.getSize());
    checkSavedState (saved);

    // What the processor saves, it restores to itself: the same values and the same name.
    float live[numParameters];
    for (int i = 0; i < numParameters; ++i)
        live[i] = processor->rawValues[(size_t) i]->load();
    const auto name = processor->presetManager.getCurrentName();

    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    processor->handleUpdateNowIfNeeded();

    for (int i = 0; i < numParameters; ++i)
        KELM_FUZZ_CHECK (processor->rawValues[(size_t) i]->load() == live[i],
                         "%s was %.9g %s when saved and %.9g %s once that state was restored",
                         parameterTable[i].id,
                         (double) live[i],
                         parameterTable[i].unit,
                         (double) processor->rawValues[(size_t) i]->load(),
                         parameterTable[i].unit);
    KELM_FUZZ_CHECK (processor->presetManager.getCurrentName() == name,
                     "the preset \"%s\" came back as \"%s\"",
                     name.toRawUTF8(),
                     processor->presetManager.getCurrentName().toRawUTF8());

    checkParameters ("after the round trip");
    processAndCheck ("after the round trip");

    // And saves the very same bytes again.
    juce::MemoryBlock savedAgain;
    processor->getStateInformation (savedAgain);
    KELM_FUZZ_CHECK (savedAgain == saved, "a restored save saves %d other bytes (%d before)", (int) savedAgain.getSize(), (int) saved.getSize());
    return 0;
}
