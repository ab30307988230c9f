#include "ui/Knob.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

namespace kui
{
namespace
{
constexpr int captionHeight = 18;
constexpr float rotaryStart = juce::MathConstants<float>::pi * 1.25f; // seven-thirty
constexpr float rotaryEnd = juce::MathConstants<float>::pi * 2.75f; // four-thirty
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& labelText, bool isLarge) :
    label (labelText),
    large (isLarge)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 18);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.setMouseDragSensitivity (large ? 320 : 230);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (Palette::transparent));
    addAndMakeVisible (slider);
    textBoxLook = &slider.getLookAndFeel();

    // Without a parameter of that identifier the knob stays unbound: it turns and changes
    // nothing (JUCE's attachment would only assert).
    if ((parameter = state.getParameter (parameterID)) != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);
        slider.onDragStart = [this]
        { gestureOpen = true; };
        slider.onDragEnd = [this]
        { gestureOpen = false; };

        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    }
}

Knob::~Knob()
{
    // Closed in the middle of a drag (the host closes the editor under the mouse): the
    // slider would end its drag only as it is destroyed, after the attachment that passes
    // the end on to the host. A host in touch mode would keep the parameter touched.
    slider.onDragStart = nullptr;
    slider.onDragEnd = nullptr;

    if (gestureOpen && parameter != nullptr)
        parameter->endChangeGesture();
}

void Knob::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::mutedText));
    g.setFont (large ? font (14.0f, 500) : font (12.5f, 500));
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) std::min (getHeight(), captionHeight)), juce::Justification::centred, true);
}

void Knob::resized()
{
    slider.setBounds (0, captionHeight, getWidth(), std::max (0, getHeight() - captionHeight));
}

void Knob::parentHierarchyChanged()
{
    // Adding the knob to a parent does not tell the slider that its look changed, so its
    // value box would keep the font and colours of the look it was made with.
    if (textBoxLook.get() != &slider.getLookAndFeel())
    {
        textBoxLook = &slider.getLookAndFeel();
        slider.sendLookAndFeelChange();
    }
}
} // namespace kui
