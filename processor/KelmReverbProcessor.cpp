#include "processor/KelmReverbProcessor.h"

#include "engine/ScopedFlushToZero.h"
#include "processor/NumberText.h"
#include "processor/SafeXml.h"
#include "ui/KelmReverbEditor.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
const juce::Identifier presetNameKey ("presetName");
constexpr const char* stateType = "KelmReverb";
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// State blocks come from project files that may have been made anywhere; a real one is a
// few kilobytes.
constexpr int maximumStateTextBytes = 1 << 20;

bool differs (float a, float b) noexcept
{
    return ! (a == b); // NaN on either side counts as a change
}

const juce::Identifier paramTag ("PARAM");
const juce::Identifier idKey ("id");
const juce::Identifier valueKey ("value");

bool isFiniteNumberText (const juce::String& text)
{
    const auto t = text.trim();
    return t.isNotEmpty() && t.containsOnly ("0123456789+-.eE") && t.containsAnyOf ("0123456789")
           && std::isfinite (safeDoubleValue (t));
}

// The number a restored value holds, when it is a finite one. Text is read with the safe
// reader: JUCE's own overflows on an exponent of many digits.
std::optional<double> finiteNumberIn (const juce::var& value)
{
    if (value.isString())
    {
        if (isFiniteNumberText (value.toString()))
            return safeDoubleValue (value.toString());
        return std::nullopt;
    }

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        if (const auto number = (double) value; std::isfinite (number))
            return number;

    return std::nullopt;
}

int indexOfParameterId (const juce::String& id)
{
    for (int i = 0; i < numParameters; ++i)
        if (id == parameterTable[i].id)
            return i;
    return -1;
}

juce::ValueTree paramChild (int index, double value)
{
    juce::ValueTree param (paramTag);
    param.setProperty (idKey, parameterIdAt (index), nullptr);
    param.setProperty (valueKey, value, nullptr);
    return param;
}

double clampedToRange (const juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::jlimit ((double) range.start, (double) range.end, value);
}
} // namespace

KelmReverbProcessor::KelmReverbProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameters (*this, nullptr, stateType, createParameterLayout()),
    presetManager (parameters)
{
    for (int i = 0; i < numParameters; ++i)
        if (auto* parameter = parameters.getParameter (parameterIdAt (i)))
            valueGuards.push_back (std::make_unique<FiniteValueGuard> (*parameter));

    presetManager.selectByName (PresetManager::signaturePresetName);

    for (int i = 0; i < numParameters; ++i)
    {
        rawValues[(size_t) i] = parameters.getRawParameterValue (parameterIdAt (i));
        jassert (rawValues[(size_t) i] != nullptr);

        const auto v = rawValues[(size_t) i]->load();
        lastValues[(size_t) i] = v;
        engine.setParameter (i, engineValueFor (i, v));

        if (isStructuralParameter (i))
            parameters.addParameterListener (parameterIdAt (i), this);
    }
}

KelmReverbProcessor::~KelmReverbProcessor()
{
    cancelPendingUpdate();
    for (int i = 0; i < numParameters; ++i)
        if (isStructuralParameter (i))
            parameters.removeParameterListener (parameterIdAt (i), this);
}

const juce::String KelmReverbProcessor::getName() const { return "KelmReverb"; }
void KelmReverbProcessor::releaseResources() {}
bool KelmReverbProcessor::acceptsMidi() const { return false; }
bool KelmReverbProcessor::producesMidi() const { return false; }
bool KelmReverbProcessor::supportsMPE() const { return false; }
bool KelmReverbProcessor::isMidiEffect() const { return false; }
bool KelmReverbProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* KelmReverbProcessor::createEditor()
{
    return new KelmReverbEditor (*this);
}

int KelmReverbProcessor::getNumPrograms() { return 1; }
int KelmReverbProcessor::getCurrentProgram() { return 0; }
void KelmReverbProcessor::setCurrentProgram (int) {}
const juce::String KelmReverbProcessor::getProgramName (int) { return presetManager.getCurrentName(); }
void KelmReverbProcessor::changeProgramName (int, const juce::String& newName) { presetManager.setCurrentName (newName); }

bool KelmReverbProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();
    return output == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

double KelmReverbProcessor::engineValueFor (int index, float rawValue) noexcept
{
    switch (index)
    {
        case ParamIndex::precision:
            return rawValue >= 0.5f ? 64.0 : 32.0;
        case ParamIndex::dryDb:
            return -100.0;
        case ParamIndex::dryOn:
            return 0.0;
        default:
            return rawValue;
    }
}

float KelmReverbProcessor::dryGainFor (float dryOn, float dryDb) noexcept
{
    if (dryOn >= 0.5f && dryDb > -100.0f)
        return std::pow (10.0f, dryDb * 0.05f);
    return 0.0f;
}

bool KelmReverbProcessor::isStructuralParameter (int index) noexcept
{
    return index == ParamIndex::quality || index == ParamIndex::precision;
}

//==============================================================================
void KelmReverbProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const std::lock_guard<std::mutex> lock (engineMutex);

    // A quality or precision change, and the preparation itself, rebuild the engine. A
    // rebuild that cannot get its memory leaves the engine as it was and the value pending;
    // an engine that never got a network stays silent rather than passing its input
    // through as "wet".
    for (int i = 0; i < numParameters; ++i)
    {
        const auto v = rawValues[(size_t) i]->load();
        try
        {
            engine.setParameter (i, engineValueFor (i, v));
            lastValues[(size_t) i] = v;
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    blockSize = juce::jmax (1, maximumBlockSize);

    try
    {
        engine.prepare (sampleRate);
    }
    catch (const std::bad_alloc&)
    {
    }

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != blockSize)
        dryBuffer.setSize (2, blockSize, false, false, true);

    // The ramp lasts 20 ms at the rate the engine runs at, which it caps: counted at an
    // absurd rate the length would not fit its integer.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        dryLevel.reset (juce::jmin (sampleRate, ReverbEngine::maximumHostRate), 0.02);
    else
        dryLevel.reset (0);

    dryLevel.setCurrentAndTargetValue (dryGainFor (rawValues[ParamIndex::dryOn]->load(), rawValues[ParamIndex::dryDb]->load()));

    prepared.store (engine.isPrepared());
}

void KelmReverbProcessor::reset()
{
    // A host may call this on its audio thread (JUCE's VST3 wrapper does, from
    // setProcessing), so it never waits for a rebuild on the message thread: when the engine
    // is busy, the next processBlock clears it. A rebuild that fails leaves the engine and
    // its tail as they were, so the request stands whatever the rebuild does.
    std::unique_lock<std::mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
    {
        resetPending.store (true, std::memory_order_release);
        return;
    }

    if (prepared.load())
        engine.reset();
}

void KelmReverbProcessor::forwardChangedParameters() noexcept
{
    for (int i = 0; i < numParameters; ++i)
    {
        if (isStructuralParameter (i))
            continue;

        const auto v = rawValues[(size_t) i]->load (std::memory_order_relaxed);
        if (differs (v, lastValues[(size_t) i]))
        {
            lastValues[(size_t) i] = v;
            engine.setParameter (i, engineValueFor (i, v));
        }
    }
}

void KelmReverbProcessor::raisePeaks (std::atomic<float>* peaks, const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const auto m = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (c, 0, numSamples);
        const auto present = peaks[c].load (std::memory_order_relaxed);
        peaks[c].exchange (juce::jmax (m, present));
    }
}

void KelmReverbProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (! prepared.load (std::memory_order_acquire) || buffer.getNumChannels() < 2)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (resetPending.exchange (false, std::memory_order_acq_rel))
        engine.reset();

    forwardChangedParameters();

    if (getTotalNumInputChannels() < 2 && numSamples > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // One non-finite sample from upstream would circulate in the network until a reset.
    if (! buffer.hasBeenCleared())
    {
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }
    }

    raisePeaks (inputPeak, buffer, numSamples);

    dryLevel.setTargetValue (dryGainFor (rawValues[ParamIndex::dryOn]->load (std::memory_order_relaxed),
                                         rawValues[ParamIndex::dryDb]->load (std::memory_order_relaxed)));

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto* dryLeft = dryBuffer.getWritePointer (0);
    auto* dryRight = dryBuffer.getWritePointer (1);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (numSamples - start, blockSize);

        std::copy (left + start, left + start + length, dryLeft);
        std::copy (right + start, right + start + length, dryRight);

        engine.process (left + start, right + start, left + start, right + start, length);

        for (int k = 0; k < length; ++k)
        {
            const auto g = dryLevel.getNextValue();
            left[start + k] += g * dryLeft[k];
            right[start + k] += g * dryRight[k];
        }
    }

    raisePeaks (outputPeak, buffer, numSamples);
}

double KelmReverbProcessor::getTailLengthSeconds() const
{
    return engine.tailLengthSeconds();
}

void KelmReverbProcessor::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

void KelmReverbProcessor::handleAsyncUpdate()
{
    // prepareToPlay may be writing lastValues on a host thread at this very moment.
    bool pending = false;
    {
        const std::lock_guard<std::mutex> lock (engineMutex);
        for (int i = 0; i < numParameters; ++i)
            if (isStructuralParameter (i) && differs (rawValues[(size_t) i]->load(), lastValues[(size_t) i]))
                pending = true;
    }

    if (! pending)
        return;

    suspendProcessing (true);
    rebuildStructuralParameters();
    suspendProcessing (false);
}

void KelmReverbProcessor::rebuildStructuralParameters()
{
    const std::lock_guard<std::mutex> lock (engineMutex);

    for (int i = 0; i < numParameters; ++i)
    {
        if (! isStructuralParameter (i))
            continue;

        const auto v = rawValues[(size_t) i]->load();

        try
        {
            engine.setParameter (i, engineValueFor (i, v));
            lastValues[(size_t) i] = v;
        }
        catch (const std::bad_alloc&)
        {
            // A rebuild that cannot get its memory leaves the engine as it was, and nothing
            // in a message callback may throw on into JUCE. The value stays pending, so the
            // next update or prepareToPlay tries again.
        }
    }
}

//==============================================================================
void KelmReverbProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Each parameter once, in table order (the order of a fresh parameter state), with the
    // value it has now. The parameter state's own tree is not saved: it may still hold a
    // number a state gave that clamped to the present value (1e308 for an attack at 100 %),
    // nothing at all for a parameter a restored state left out, or the children in another
    // order after such a state.
    juce::ValueTree state (stateType);
    state.setProperty (presetNameKey, presetManager.getCurrentName(), nullptr);

    for (int i = 0; i < numParameters; ++i)
        state.appendChild (paramChild (i, savedValueOf (i)), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// The live value, which the parameters keep finite and in range; should one ever not be,
// a state must still never hold "nan".
double KelmReverbProcessor::savedValueOf (int index) const
{
    const auto& parameter = *parameters.getParameter (parameterIdAt (index));
    const auto value = (double) rawValues[(size_t) index]->load();
    if (! std::isfinite (value))
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    return clampedToRange (parameter, value);
}

// JUCE's parameter state applies every child that carries an id, whatever its tag, the last
// of several with the same id winning, and saves again whatever the tree holds. What reaches
// it is the root under its canonical name (a state is accepted whatever the root's letter
// case) and, for each parameter, the first PARAM child naming it, with a finite value
// clamped to the parameter's range or else the present value. Nothing else: other tags,
// unknown ids, repeated ids, nested children and other attributes are dropped. A parameter
// the state leaves out takes its default, as the parameter state has always done with one.
juce::ValueTree KelmReverbProcessor::parameterTreeFrom (const juce::ValueTree& restored) const
{
    std::array<juce::ValueTree, numParameters> given;
    for (const auto& child : restored)
    {
        if (! child.hasType (paramTag))
            continue;
        const auto index = indexOfParameterId (child.getProperty (idKey).toString());
        if (index >= 0 && ! given[(size_t) index].isValid())
            given[(size_t) index] = child;
    }

    juce::ValueTree tree (stateType);
    tree.setProperty (presetNameKey, restored.getProperty (presetNameKey, "Default"), nullptr);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& child = given[(size_t) i];
        if (! child.isValid())
            continue;

        const auto& parameter = *parameters.getParameter (parameterIdAt (i));
        const auto number = finiteNumberIn (child.getProperty (valueKey));
        tree.appendChild (paramChild (i, number ? clampedToRange (parameter, *number) : (double) rawValues[(size_t) i]->load()), nullptr);
    }

    return tree;
}

void KelmReverbProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return;

    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return;

    const auto textLength = juce::jmin (sizeInBytes - 8, storedLength);
    if (textLength > maximumStateTextBytes)
        return;

    // The text is bytes from a project file. juce::String trusts its UTF-8, and its XML
    // parser reads past the end of text with a broken sequence, so the bytes are checked
    // first. The text ends at its first zero byte, where JUCE's own reader stops.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) textLength));
    auto xml = SafeXml::parseUtf8 (text, zero != nullptr ? (size_t) (zero - text) : (size_t) textLength);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    presetManager.setCurrentName (restored.hasProperty (presetNameKey) ? restored.getProperty (presetNameKey).toString()
                                                                       : juce::String ("Default"));
    parameters.replaceState (parameterTreeFrom (restored));
    triggerAsyncUpdate();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelmReverbProcessor();
}
