#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Keeps a parameter at its last finite value when a host, an automation lane or a
// controller hands it a normalised NaN or infinity. JUCE's choice and two-state parameters
// would store such a value as it comes (or move to their first choice) and a float one would
// jump to its default; a state or preset saved after that would hold "nan".
//
// JUCE keeps setValue and the stored value of its choice and two-state parameters private,
// so nothing can stand in front of them. The guard listens instead: it sees the value right
// after the parameter stored it, puts the last finite one back and tells every listener
// (the parameter state's raw value among them) about it. Any thread may set a parameter;
// the guard neither allocates nor locks beyond what JUCE's own notification does.
class FiniteValueGuard final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit FiniteValueGuard (juce::AudioProcessorParameter& parameterToGuard);
    ~FiniteValueGuard() override;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::atomic<float> lastFiniteValue;

    JUCE_DECLARE_NON_COPYABLE (FiniteValueGuard)
};
