#pragma once

#include "processor/ParameterSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kui
{
// The reverb's tone as decay time against frequency: over a logarithmic axis from 20 Hz to
// 20 kHz, three band bars (low, mid, high) as tall as the decay times of their bands,
// separated at the two crossovers, and the curve of the lo-cut and hi-cut filters over
// them. Dragging a bar up or down sets its band's ratio; dragging a crossover line sideways
// sets its frequency. It watches its parameters every 33 ms, so it follows automation,
// presets and the knobs.
class ToneView final : public juce::Component, public juce::Timer
{
public:
    explicit ToneView (juce::AudioProcessorValueTreeState& state);
    ~ToneView() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // The parameters the view draws, in the order it compares them.
    static constexpr std::array<int, 8> drawnParameters { ParamIndex::decay,
                                                          ParamIndex::ratioLo,
                                                          ParamIndex::ratioMid,
                                                          ParamIndex::ratioHi,
                                                          ParamIndex::xoverLo,
                                                          ParamIndex::xoverHi,
                                                          ParamIndex::loCut,
                                                          ParamIndex::hiCut };

private:
    static constexpr int noTarget = numParameters;

    double parameterValue (int index) const;
    void setParameterValue (int index, double value);
    int targetAt (juce::Point<float> p) const;

    float plotWidth() const noexcept;
    float plotHeight() const noexcept;
    float frequencyToX (double frequency) const noexcept;
    double xToFrequency (float x) const noexcept;
    double idleScale() const;

    juce::AudioProcessorValueTreeState& state;
    // The drawn values at the last repaint the timer triggered. Comparing the values
    // themselves sees every change, however small against the others.
    std::array<float, drawnParameters.size()> lastDrawn {};
    int dragTarget = noTarget;
    double dragScale = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToneView)
};
} // namespace kui
