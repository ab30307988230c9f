#pragma once

#include "engine/ReverbEngine.h"
#include "processor/FiniteValueGuard.h"
#include "processor/ParameterTable.h"
#include "processor/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class KelmReverbProcessor final : public juce::AudioProcessor,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  public juce::AsyncUpdater
{
public:
    KelmReverbProcessor();
    ~KelmReverbProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    // The engine runs with its own dry path off: the processor mixes the dry signal itself.
    static double engineValueFor (int index, float rawValue) noexcept;
    static float dryGainFor (float dryOn, float dryDb) noexcept;
    static bool isStructuralParameter (int index) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    PresetManager presetManager;

    // Largest absolute sample since the editor's meter last took it (left, right).
    std::atomic<float> inputPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> outputPeak[2] { { 0.0f }, { 0.0f } };

    ReverbEngine engine;

    // The live value of each parameter, in table order and parameter units.
    std::array<std::atomic<float>*, numParameters> rawValues {};

private:
    juce::ValueTree parameterTreeFrom (const juce::ValueTree& restored) const;
    double savedValueOf (int index) const;

    void forwardChangedParameters() noexcept;
    void rebuildStructuralParameters();

    static void raisePeaks (std::atomic<float>* peaks, const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // One per parameter: a non-finite value from a host keeps the present one.
    std::vector<std::unique_ptr<FiniteValueGuard>> valueGuards;

    std::array<float, numParameters> lastValues {};
    int blockSize = 512;
    std::atomic<bool> prepared { false };
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryLevel;

    // prepareToPlay, reset and the message thread's rebuild all touch the engine outside
    // processBlock, and a host may call them from different threads; this keeps them
    // apart. processBlock never takes it: suspension keeps it out of a rebuild. reset only
    // tries it, and leaves resetPending for the next block when it is taken.
    std::mutex engineMutex;
    std::atomic<bool> resetPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmReverbProcessor)
};
