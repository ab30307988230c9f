#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace kui
{
// Two vertical level bars (left, right) over a caption, on a scale from -60 dB (empty)
// to +6 dB (full). Every 33 ms it takes the peaks the audio thread raised since the last
// tick, leaving 0 behind, so no peak between two ticks is lost; a louder peak shows at
// once, a quieter signal lets the bar fall by 0.85 per tick (about 43 dB per second).
class Meter final : public juce::Component, public juce::Timer
{
public:
    // peaks points at two consecutive atomic floats (left, right) that outlive the meter.
    Meter (std::atomic<float>* peaks, juce::String label);
    ~Meter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    std::atomic<float>* peaks;
    float levels[2] = { 0.0f, 0.0f };
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};
} // namespace kui
