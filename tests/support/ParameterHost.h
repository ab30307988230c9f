/*
 * Gives tests a parameter state attached to a processor whose audio, program, editor and state
 * functions do nothing. Tests reach a parameter by its table index, which parameterIdAt turns into
 * the ID that the state looks up.
 */
#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The smallest processor that owns a parameter state built from the real layout: enough
// for tests of the parameters and of everything that drives them, without an engine.
class ParameterHost final : public juce::AudioProcessor
{
public:
    // Building the state with this processor also registers the parameters with it, so listeners
    // of the processor hear their changes. The null pointer means that there is no undo manager.
    ParameterHost() :
        parameters (*this, nullptr, "KelmReverb", createParameterLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // The lookup returns null for an unknown ID and the result is dereferenced unchecked, so the
    // index has to belong to a parameter in the layout.
    juce::RangedAudioParameter& parameter (int index) { return *parameters.getParameter (parameterIdAt (index)); }
    // The value is in the parameter's own range, not normalised to 0 to 1.
    float rawValue (int index) { return parameters.getRawParameterValue (parameterIdAt (index))->load(); }

    juce::AudioProcessorValueTreeState parameters;
};
