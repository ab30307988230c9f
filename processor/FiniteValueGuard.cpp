#include "processor/FiniteValueGuard.h"

#include <cmath>

FiniteValueGuard::FiniteValueGuard (juce::AudioProcessorParameter& parameterToGuard) :
    parameter (parameterToGuard),
    lastFiniteValue (parameterToGuard.getValue())
{
    parameter.addListener (this);
}

FiniteValueGuard::~FiniteValueGuard()
{
    parameter.removeListener (this);
}

void FiniteValueGuard::parameterValueChanged (int, float newValue)
{
    const auto stored = parameter.getValue();
    if (std::isfinite (newValue) && std::isfinite (stored))
    {
        lastFiniteValue.store (stored, std::memory_order_relaxed);
        return;
    }

    // setValue is public in the base class only. The notification reaches this guard again
    // with a finite value, and the parameter state's adapter reads the restored value.
    const auto restored = lastFiniteValue.load (std::memory_order_relaxed);
    parameter.setValue (restored);
    parameter.sendValueChangedMessageToListeners (restored);
}
