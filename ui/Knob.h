#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kui
{
// A captioned rotary control bound to one parameter of the state: a 270° dial with the
// value text below it, which the user may click and type into; a double-click, or a click
// with Alt held, returns it to the parameter's default.
class Knob final : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& label, bool large);
    ~Knob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    juce::Slider& getSlider() noexcept { return slider; }

private:
    juce::Slider slider;
    juce::String label;
    bool large;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    // The bound parameter, and whether a drag of the slider has begun a change gesture on
    // it that has not ended yet.
    juce::RangedAudioParameter* parameter = nullptr;
    bool gestureOpen = false;

    // The look and feel the slider's value box was made with. The slider makes it when it
    // is constructed, before the knob has a parent whose look it could inherit.
    juce::WeakReference<juce::LookAndFeel> textBoxLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace kui
